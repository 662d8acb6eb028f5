#!/usr/bin/python3
"""Python's zipfile doing a publish's packing: each file of SOURCE into TEST/TITLE.zip
(deflate, level 8), then a copy into PRODUCT; TITLE is the name up to its last dot.

usage: peer_zipfile.py [--jobs N] [--chunk N] SOURCE TEST PRODUCT

With --jobs above 1 a multiprocessing pool of that many processes does the files, largest first.
"""
import argparse
import multiprocessing
import os
import shutil
import zipfile


def pack(job):
    path, test, product = job
    name = os.path.basename(path)
    title = name.rsplit(".", 1)[0] if "." in name else name
    archive = os.path.join(test, title + ".zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=8) as z:
        z.write(path, arcname=name)
    shutil.copyfile(archive, os.path.join(product, title + ".zip"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--chunk", type=int, default=1)
    parser.add_argument("source")
    parser.add_argument("test")
    parser.add_argument("product")
    args = parser.parse_args()
    with os.scandir(args.source) as listing:
        files = [(e.stat().st_size, e.path) for e in listing if e.is_file()]
    files.sort(key=lambda f: (-f[0], f[1]))
    jobs = [(path, args.test, args.product) for _, path in files]
    if args.jobs <= 1:
        for job in jobs:
            pack(job)
    else:
        with multiprocessing.Pool(args.jobs) as pool:
            for _ in pool.imap_unordered(pack, jobs, chunksize=max(1, args.chunk)):
                pass


if __name__ == "__main__":
    main()
