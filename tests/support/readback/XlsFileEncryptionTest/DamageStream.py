# Spoils one field of the encrypted package argv[1] (a compound file), the damage argv[2] names:
# a stream's bytes d become new bytes of the same size.
import olefile, sys
DAMAGES = {
    'hash': ('EncryptionInfo', lambda d: d.replace(b'SHA512"', b'sha512"')),
    'block': ('EncryptionInfo', lambda d: d.replace(b'blockSize="16', b'blockSize="32', 1)),
    'salt': ('EncryptionInfo', lambda d: d.replace(b'saltSize="16', b'saltSize="17', 1)),
    'cipher': ('EncryptionInfo', lambda d: d.replace(b'="AES"', b'="RC2"', 1)),
    'version': ('EncryptionInfo', lambda d: b'\x05' + d[1:]),
    'xml': ('EncryptionInfo', lambda d: d[:200] + b'<' * (len(d) - 200)),
    'order': ('EncryptionInfo', lambda d: d.replace(b'<keyData', b'<keyDatx', 1).replace(b'keyData>', b'keyDatx>')),
    'size': ('EncryptedPackage', lambda d: (len(d) * 4).to_bytes(8, 'little') + d[8:]),
}
stream, damage = DAMAGES[sys.argv[2]]
o = olefile.OleFileIO(sys.argv[1], write_mode=True)
d = o.openstream(stream).read()
n = damage(d)
assert len(n) == len(d)
assert n != d
o.write_stream(stream, n)
print('ok')
