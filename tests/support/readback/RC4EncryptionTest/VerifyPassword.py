# Run by tests/engine/xls/RC4EncryptionTest.cpp: whether the password "pw" matches the salt,
# verifier and verifier hash given in hex (first, third, fourth) for the key length given second.
import sys
from msoffcrypto.method.rc4_cryptoapi import DocumentRC4CryptoAPI as D
h = bytes.fromhex
print(D.verifypw('pw', h(sys.argv[1]), int(sys.argv[2]), h(sys.argv[3]), h(sys.argv[4])))
