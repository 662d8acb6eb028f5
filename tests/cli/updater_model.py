"""A model of the application's updater, as the manifests and archives we publish drive it.

The updater reads the server's app.xml, fetches every archive whose entry it does not hold in
that form (a name its record lacks, or the same name with another createtime or hash), takes
the one entry out of each into its install folder, and keeps the new app.xml as its record.
It deletes nothing: a file that left the release stays where it was. Update modes are not
modelled; no title the tests use has one.

Written with the standard library only (zipfile, ElementTree), apart from the program under
test, so that a fault shared by our writer and our reader cannot hide here. Entry names are
bytes of the client's ANSI code page (the flag for UTF-8 names is never set), so the model takes
that code page.
"""
import os
import xml.etree.ElementTree as ElementTree
import zipfile

CODE_PAGE = 'gbk'  # what a Chinese Windows reads entry names in


class UpdateFailed(Exception):
    """The updater could not bring the client to the server's release; nothing was changed."""


class Archive:
    """One zipfile entry of app.xml."""

    def __init__(self, name, createtime, hash_text, updatemode):
        self.name = name
        self.createtime = createtime
        self.hash = hash_text
        self.updatemode = updatemode

    def form(self):
        """What the updater compares with its record to know whether it holds this archive."""
        return (self.createtime, self.hash)


class Manifest:
    def __init__(self, program, minver, maxver, urls, archives, startup):
        self.program = program
        self.minver = minver
        self.maxver = maxver
        self.urls = urls
        self.archives = archives
        self.startup = startup

    def archive(self, name):
        """The first entry of that name, as the first one counts; None when there is none."""
        for a in self.archives:
            if a.name == name:
                return a
        return None


def read_manifest(data):
    """app.xml's bytes (with or without a byte-order mark) as a Manifest; UpdateFailed when the
    file is not XML."""
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as e:
        raise UpdateFailed('app.xml is not well-formed XML: %s' % e)
    version = root.find('versioninfo')
    urls = [u.text or '' for u in root.findall('download_server/url')]
    archives = [Archive(z.text or '', z.get('createtime', ''), z.get('hash', ''), z.get('updatemode', ''))
                for z in root.findall('download_files/zipfile')]
    startup = [(a.text or '', a.get('wait', '')) for a in root.findall('startup/app')]
    if version is None:
        return Manifest('', '', '', urls, archives, startup)
    return Manifest(version.text or '', version.get('minver', ''), version.get('maxver', ''),
                    urls, archives, startup)


def plain_name(name):
    """Whether an entry name stays inside the install folder: no folder part, no '..'."""
    return name not in ('', '.', '..') and not any(c in name for c in '/\\:') and '\0' not in name


def entries(path, code_page=CODE_PAGE):
    """Every entry of a ZIP file as {name: bytes}, each checked against its CRC-32 on reading."""
    try:
        with zipfile.ZipFile(path, metadata_encoding=code_page) as z:
            found = {}
            for info in z.infolist():
                if not plain_name(info.filename):
                    raise UpdateFailed('%s: entry "%s" would leave the install folder' % (path, info.filename))
                if info.filename in found:
                    raise UpdateFailed('%s: entry "%s" twice' % (path, info.filename))
                found[info.filename] = z.read(info)
            return found
    except (OSError, zipfile.BadZipFile, UnicodeDecodeError) as e:
        raise UpdateFailed('%s: %s' % (path, e))


class Client:
    """One installed copy of the application: its install folder as {name: bytes} and the
    app.xml it last installed (None: never updated)."""

    def __init__(self, files=None, record=None, code_page=CODE_PAGE):
        self.files = dict(files or {})
        self.record = record
        self.code_page = code_page

    def copy(self):
        return Client(self.files, self.record, self.code_page)

    @classmethod
    def from_full_package(cls, package, manifest_bytes, code_page=CODE_PAGE):
        """A first install: every entry of the release's full package, and its app.xml."""
        return cls(entries(package, code_page), read_manifest(manifest_bytes), code_page)

    def needs(self, archive):
        held = self.record.archive(archive.name) if self.record else None
        return held is None or held.form() != archive.form()

    def update(self, server):
        """Brings the client to the release in the server's folder. Returns the names of the
        archives fetched. Every archive is fetched and read before anything is written, so a
        failed update leaves the client as it was."""
        try:
            with open(os.path.join(server, 'app.xml'), 'rb') as f:
                manifest_bytes = f.read()
        except OSError as e:
            raise UpdateFailed('app.xml: %s' % e)
        manifest = read_manifest(manifest_bytes)
        fetched, taken = [], {}
        for archive in manifest.archives:
            if not self.needs(archive) or archive.name in fetched:
                continue
            if not plain_name(archive.name):
                raise UpdateFailed('app.xml names "%s", which is not a file of the server\'s folder' % archive.name)
            path = os.path.join(server, archive.name)
            if not os.path.isfile(path):
                raise UpdateFailed('%s: named in app.xml but not on the server' % archive.name)
            inside = entries(path, self.code_page)
            if len(inside) != 1:
                raise UpdateFailed('%s: holds %d entries, not one' % (archive.name, len(inside)))
            taken.update(inside)
            fetched.append(archive.name)
        self.files.update(taken)
        self.record = manifest
        return fetched
