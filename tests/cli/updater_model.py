"""A model of the application's updater, as the manifests and archives we publish drive it.

The updater reads the server's app.xml, fetches every archive it decides it needs, takes the
one entry out of each into its install folder, and keeps the new app.xml as its record. Kinds
of updater decide differently (FETCH_KINDS): by the entry's form (a name its record lacks, or
the same name with another createtime or hash), by a later createtime only, or everything.
One kind deletes nothing, so a file that left the release stays; another deletes the files it
took from each archive the new app.xml no longer names, comparing archive names as strings.
A Windows client's install folder takes names that differ only in letter case for one file:
writing keeps the name already there, deleting removes whichever case is asked. Update modes
are not modelled; no title the tests use has one.

Written with the standard library only (zipfile, ElementTree), apart from the program under
test, so that a fault shared by our writer and our reader cannot hide here. Entry names are
bytes of the client's ANSI code page (the flag for UTF-8 names is never set), so the model takes
that code page.
"""
import datetime
import os
import xml.etree.ElementTree as ElementTree
import zipfile

CODE_PAGE = 'gbk'  # what a Chinese Windows reads entry names in

# How an updater decides it needs an archive.
FETCH_KINDS = ('form', 'newer', 'everything')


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


def parsed_time(text):
    """A createtime as a time the updater can order; None when it reads as none."""
    try:
        return datetime.datetime.strptime(text, '%Y-%m-%d %H:%M:%S')
    except ValueError:
        return None


def default_origin(name):
    """The archive an installed file came from, as a first install records it: its name before
    the last '.', and '.zip'."""
    return (name.rsplit('.', 1)[0] if '.' in name else name) + '.zip'


class Client:
    """One installed copy of the application: its install folder as {name: bytes}, the app.xml
    it last installed (None: never updated), which archive each file came from, and the kind of
    updater it runs (fetch: one of FETCH_KINDS; delete: removes the files of archives that left
    app.xml; ignore_case: a Windows install folder)."""

    def __init__(self, files=None, record=None, code_page=CODE_PAGE, fetch='form', delete=False,
                 ignore_case=False, origin=None):
        self.files = dict(files or {})
        self.record = record
        self.code_page = code_page
        self.fetch = fetch
        self.delete = delete
        self.ignore_case = ignore_case
        self.origin = dict(origin) if origin is not None else {n: default_origin(n) for n in self.files}

    def copy(self):
        return Client(self.files, self.record, self.code_page, self.fetch, self.delete, self.ignore_case, self.origin)

    def kind(self):
        return '%s updater%s%s' % (self.fetch, ', deleting' if self.delete else '',
                                   ', Windows client' if self.ignore_case else '')

    @classmethod
    def from_full_package(cls, package, manifest_bytes, code_page=CODE_PAGE):
        """A first install: every entry of the release's full package, and its app.xml."""
        return cls(entries(package, code_page), read_manifest(manifest_bytes), code_page)

    def needs(self, archive):
        held = self.record.archive(archive.name) if self.record else None
        if held is None or self.fetch == 'everything':
            return True
        if self.fetch == 'newer':
            new, old = parsed_time(archive.createtime), parsed_time(held.createtime)
            return new is None or old is None or new > old
        return held.form() != archive.form()

    def held_name(self, name):
        """The name the install folder holds `name` under: on a Windows client, a name equal
        but for letter case that is there already."""
        if self.ignore_case:
            for held in self.files:
                if held.upper() == name.upper():
                    return held
        return name

    def get(self, name):
        """The bytes the install folder gives for `name`; None when it holds no such file."""
        return self.files.get(self.held_name(name))

    def write(self, name, data, archive):
        self.files[self.held_name(name)] = data
        self.origin[name] = archive  # the updater's own record: names as strings

    def remove_left(self, manifest):
        """The files taken from archives the record names and `manifest` does not, deleted by
        the names they came under."""
        if not self.record:
            return
        now = {a.name for a in manifest.archives}
        left = {a.name for a in self.record.archives} - now
        for name, archive in list(self.origin.items()):
            if archive in left:
                self.files.pop(self.held_name(name), None)
                del self.origin[name]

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
            taken.update({name: (data, archive.name) for name, data in inside.items()})
            fetched.append(archive.name)
        for name, (data, archive) in taken.items():
            self.write(name, data, archive)
        if self.delete:
            self.remove_left(manifest)
        self.record = manifest
        return fetched
