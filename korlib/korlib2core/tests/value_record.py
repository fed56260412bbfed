# Independent reader of the binary value format, written from its byte layout
# with struct, zlib, base64 and (for the cipher stage) python3-cryptography.
#
#   python3 value_record.py FILE [STAGE ...]
#
# STAGE (in the order the writer added them, undone here in reverse):
#   zlib              u32 little-endian length, then a zlib stream
#   base64            Base64 text (line feeds allowed)
#   bf:KEYHEX:AUTH    Blowfish, counter mode with a little-endian 64-bit counter;
#                     ciphertext || [enciphered MD5 of the plain text] || IV
#
# Prints the value in the canonical text the tests build from the tree:
#   N  B0/B1  L<int>  D<16 hex digits of the IEEE bits>  S<hex bytes>
#   M{<key hex>=<value>,...}  V[<value>,...]  P<kind>:<count>:<hex bytes>
# and ^<meta map> after a value that carries a non-empty meta record.
import base64
import hashlib
import struct
import sys
import zlib

KINDS = ['null', 'bool', 'long', 'double', 'string', 'map', 'vector', 'MetaMap',
         'pointer:uint8', 'pointer:int8', 'pointer:uint16', 'pointer:int16', 'pointer:uint32',
         'pointer:int32', 'pointer:float', 'pointer:double', 'pointer:null']
BY_ID = {zlib.crc32(k.encode()): k for k in KINDS}
META = zlib.crc32(b'MetaMap')
ELEMENT = {'pointer:uint8': 1, 'pointer:int8': 1, 'pointer:uint16': 2, 'pointer:int16': 2,
           'pointer:uint32': 4, 'pointer:int32': 4, 'pointer:float': 4, 'pointer:double': 8,
           'pointer:null': 0}


def u32(buf, pos):
    return struct.unpack_from('<I', buf, pos)[0]


def record(buf, pos):
    kind = BY_ID[u32(buf, pos)]
    pos += 4
    if kind == 'null':
        text = 'N'
    elif kind == 'bool':
        text = 'B%d' % buf[pos]
        pos += 1
    elif kind == 'long':
        text = 'L%d' % struct.unpack_from('<i', buf, pos)[0]
        pos += 4
    elif kind == 'double':
        text = 'D%016x' % struct.unpack_from('<Q', buf, pos)[0]
        pos += 8
    elif kind == 'string':
        n = u32(buf, pos)
        text = 'S' + buf[pos + 4:pos + 4 + n].hex()
        pos += 4 + n
    elif kind in ('map', 'MetaMap'):
        n = u32(buf, pos)
        pos += 4
        entries = []
        for _ in range(n):
            k = u32(buf, pos)
            key = buf[pos + 4:pos + 4 + k].hex()
            value, pos = record(buf, pos + 4 + k)
            entries.append(key + '=' + value)
        text = 'M{' + ','.join(entries) + '}'
    elif kind == 'vector':
        n = u32(buf, pos)
        pos += 4
        items = []
        for _ in range(n):
            value, pos = record(buf, pos)
            items.append(value)
        text = 'V[' + ','.join(items) + ']'
    else:
        n = u32(buf, pos)
        size = n * ELEMENT[kind]
        text = 'P%s:%d:%s' % (kind, n, buf[pos + 4:pos + 4 + size].hex())
        pos += 4 + size
    if pos + 4 <= len(buf) and u32(buf, pos) == META:
        meta, pos = record(buf, pos)
        if meta != 'M{}':  # an empty meta record only closes the value
            text += '^' + meta
    return text, pos


def keystream(key, iv, n):
    import warnings
    warnings.simplefilter('ignore')
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    enc = Cipher(algorithms.Blowfish(key), modes.ECB()).encryptor()
    counter = int.from_bytes(iv, 'little')
    out = b''
    while len(out) < n:
        out += enc.update(counter.to_bytes(8, 'little'))
        counter = (counter + 1) % (1 << 64)
    return out[:n]


def undo(stage, data):
    if stage == 'zlib':
        n = u32(data, 0)
        plain = zlib.decompress(data[4:])
        assert len(plain) == n, 'length prefix'
        return plain
    if stage == 'base64':
        return base64.b64decode(b''.join(data.split()))
    if stage.startswith('bf:'):
        _, key, auth = stage.split(':')
        iv, body = data[-8:], data[:-8]
        plain = bytes(a ^ b for a, b in zip(body, keystream(bytes.fromhex(key), iv, len(body))))
        if auth == '1':
            plain, digest = plain[:-16], plain[-16:]
            assert digest == hashlib.md5(plain).digest(), 'digest'
        return plain
    raise ValueError(stage)


def main():
    data = open(sys.argv[1], 'rb').read()
    for stage in reversed(sys.argv[2:]):
        data = undo(stage, data)
    text, pos = record(data, 0)
    print(text)
    print(len(data) - pos)  # bytes after the top record


main()
