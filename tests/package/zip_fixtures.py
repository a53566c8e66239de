"""Makes ZIP archives for the package tests with Python's own zipfile module.

usage: zip_fixtures.py OUT JSON

JSON is an object:
  entries: list of {name, text | zeros | random (byte counts), method: "stored" | "deflated",
                    zip64: bool, symlink: bool, mode: permission bits of a regular file made on Unix,
                    dos: bool (made on MS-DOS, with the archive attribute)}
  corrupt: index of an entry whose compressed data gets inverted
  declare: {index, size}: the uncompressed size written into both headers of that entry
  alias: {index, name}: one more central-directory record, for the data of that entry
  bomb: {name, zeros, declared}: a single Zip64 entry of `zeros` zero bytes whose
        headers declare `declared` bytes (written by hand, zipfile refuses to lie)
"""
import json
import random
import struct
import sys
import zipfile
import zlib


def content(entry):
    if "text" in entry:
        return entry["text"].encode("utf-8")
    if "zeros" in entry:
        return bytes(entry["zeros"])
    if "random" in entry:
        return random.Random(entry["name"]).randbytes(entry["random"])
    return b""


def write_entries(out, entries):
    with zipfile.ZipFile(out, "w") as zf:
        for entry in entries:
            info = zipfile.ZipInfo(entry["name"], date_time=(2024, 5, 1, 12, 0, 0))
            info.compress_type = zipfile.ZIP_STORED if entry.get("method") == "stored" else zipfile.ZIP_DEFLATED
            if entry.get("symlink"):
                info.create_system = 3
                info.external_attr = 0o120777 << 16
            if "mode" in entry:
                info.create_system = 3
                info.external_attr = (0o100000 | entry["mode"]) << 16
            if entry.get("dos"):
                info.create_system = 0
                info.external_attr = 0x20
            with zf.open(info, "w", force_zip64=entry.get("zip64", False)) as f:
                f.write(content(entry))


def local_headers(data):
    """Offsets of the local and central header of every entry, in central-directory order."""
    eocd = data.rindex(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", data, eocd + 10)
    result = []
    pos = offset
    for _ in range(count):
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, pos + 28)
        (local,) = struct.unpack_from("<I", data, pos + 42)
        result.append((local, pos))
        pos += 46 + name_len + extra_len + comment_len
    return result


def data_span(data, local):
    (compressed,) = struct.unpack_from("<I", data, local + 18)
    name_len, extra_len = struct.unpack_from("<HH", data, local + 26)
    start = local + 30 + name_len + extra_len
    return start, compressed


def add_alias(data, alias):
    eocd = data.rindex(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", data, eocd + 10)
    _, central = local_headers(data)[alias["index"]]
    name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, central + 28)
    record = bytearray(data[central:central + 46 + name_len + extra_len + comment_len])
    name = alias["name"].encode()
    record[46:46 + name_len] = name
    struct.pack_into("<H", record, 28, len(name))
    end = bytearray(data[eocd:])
    struct.pack_into("<HHI", end, 8, count + 1, count + 1, size + len(record))
    return data[:offset + size] + record + end


def write_bomb(out, bomb):
    name = bomb["name"].encode()
    raw = bytes(bomb["zeros"])
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = packer.compress(raw) + packer.flush()
    crc = zlib.crc32(raw)
    declared = bomb["declared"]
    extra = struct.pack("<HHQQ", 1, 16, declared, len(packed))
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 8, 0, 0x58A1, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                        len(name), len(extra)) + name + extra
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 8, 0, 0x58A1, crc, 0xFFFFFFFF,
                          0xFFFFFFFF, len(name), len(extra), 0, 0, 0, 0, 0) + name + extra
    body = local + packed
    eocd = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(body), 0)
    with open(out, "wb") as f:
        f.write(body + central + eocd)


def main():
    out, layout = sys.argv[1], json.loads(sys.argv[2])
    if "bomb" in layout:
        write_bomb(out, layout["bomb"])
        return
    write_entries(out, layout["entries"])
    data = bytearray(open(out, "rb").read())
    headers = local_headers(data)
    if "corrupt" in layout:
        start, length = data_span(data, headers[layout["corrupt"]][0])
        for i in range(start, start + length):
            data[i] ^= 0xFF
    if "declare" in layout:
        local, central = headers[layout["declare"]["index"]]
        struct.pack_into("<I", data, local + 22, layout["declare"]["size"])
        struct.pack_into("<I", data, central + 24, layout["declare"]["size"])
    if "alias" in layout:
        data = add_alias(data, layout["alias"])
    open(out, "wb").write(bytes(data))


main()
