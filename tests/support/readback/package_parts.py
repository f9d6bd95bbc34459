# What the read-back programs know of an xlsx package, opened as z (a zipfile.ZipFile):
# names, the part names; ctype(part), its content type; rels(part), its relationships by id;
# resolve(part, rid), the part a relationship names (which must exist and have a content type)
# and its type's last word; linked(part, kind), the parts its relationships of that type name,
# in order. use(package) reads another package from then on, and makes it the caller's z.
import posixpath
import sys

from lxml import etree


def use(package):
    global z, names, over, ext
    z = package
    names = set(z.namelist())
    ct = etree.fromstring(z.read('[Content_Types].xml'))
    over = dict((o.get('PartName'), o.get('ContentType')) for o in ct if o.tag.endswith('Override'))
    ext = dict((d.get('Extension').lower(), d.get('ContentType')) for d in ct if d.tag.endswith('Default'))
    sys._getframe(1).f_globals.update(z=z, names=names, over=over, ext=ext)


def ctype(t):
    return over.get('/' + t) or ext.get(t.rsplit('.', 1)[-1].lower())


def rels(part):
    d, b = posixpath.split(part)
    p = d + '/_rels/' + b + '.rels'
    return dict((r.get('Id'), r) for r in etree.fromstring(z.read(p))) if p in names else {}


def resolve(part, rid):
    r = rels(part)[rid]
    t = r.get('Target')
    t = t[1:] if t.startswith('/') else posixpath.normpath(posixpath.join(posixpath.dirname(part), t))
    assert t in names, t
    assert ctype(t), t
    return t, r.get('Type').rsplit('/', 1)[-1]


def linked(part, kind):
    return [resolve(part, i)[0] for i, r in rels(part).items() if r.get('Type').rsplit('/', 1)[-1] == kind]
