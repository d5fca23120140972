#!/usr/bin/python3
"""Prints the known-answer packets of KeySet_test.cpp.

They are computed here from the algorithms' own definitions with Python's
`cryptography` package (OpenSSL underneath), independently of Crypto++ and
of our code:
  chacha20-poly1305@openssh.com  two ChaCha20 keys from 64 bytes of key,
      nonce = the sequence number (64-bit big-endian), block counter 0 for
      the length field and the Poly1305 key, 1 for the packet; the tag over
      the encrypted length field and the encrypted packet;
  aes*-gcm@openssh.com  12-byte nonce = 4-byte fixed field and a 64-bit
      invocation counter, +1 per packet; the length field as AAD;
  encrypt-then-MAC  length in clear, MAC over sequence number, length field
      and ciphertext;
  MAC over the plaintext (the classic construction) for comparison.

Run: /usr/bin/python3 packet_vectors.py
"""

import hashlib
import hmac
import struct

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.poly1305 import Poly1305


def chacha20(key, counter, nonce, data):
    # OpenSSL takes the 16 bytes after the constants and key: the original
    # cipher's 64-bit block counter (little-endian) and its 64-bit nonce.
    iv = struct.pack("<Q", counter) + nonce
    return Cipher(algorithms.ChaCha20(key, iv), mode=None).encryptor().update(data)


def packet(payload, block, separate_length):
    """packet_length | padding_length | payload | padding (fixed bytes)."""
    unpadded = 5 + len(payload)
    padding = block - (unpadded - (4 if separate_length else 0)) % block
    if padding < 4:
        padding += block
    body = bytes([padding]) + payload + bytes(range(0xa0, 0xa0 + padding))
    return struct.pack(">I", len(body)), body


def chacha_poly(key, seq, payload):
    length, body = packet(payload, 8, True)
    main, header = key[:32], key[32:]
    nonce = struct.pack(">Q", seq)
    enc_length = chacha20(header, 0, nonce, length)
    poly_key = chacha20(main, 0, nonce, bytes(32))
    enc_body = chacha20(main, 1, nonce, body)
    tag = Poly1305.generate_tag(poly_key, enc_length + enc_body)
    return length + body, enc_length + enc_body + tag


def gcm(key, nonce, payload):
    length, body = packet(payload, 16, True)
    return length + body, length + AESGCM(key).encrypt(nonce, body, length)


def ctr_etm(key, iv, mac_key, seq, payload):
    length, body = packet(payload, 16, True)
    enc = Cipher(algorithms.AES(key), modes.CTR(iv)).encryptor().update(body)
    mac = hmac.new(mac_key, struct.pack(">I", seq) + length + enc, hashlib.sha256).digest()
    return length + body, length + enc + mac


def cbc_classic(key, iv, mac_key, seq, payload):
    length, body = packet(payload, 16, False)
    plain = length + body
    mac = hmac.new(mac_key, struct.pack(">I", seq) + plain, hashlib.sha512).digest()
    enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor().update(plain)
    return plain, enc + mac


def show(name, plain, wire):
    print(name)
    print("  plain", plain.hex())
    print("  wire ", wire.hex())


payload = b"\x5e" + bytes(range(1, 30))
show("chacha20-poly1305 seq 7", *chacha_poly(bytes(range(64)), 7, payload))
show("chacha20-poly1305 seq 0xfffffffe", *chacha_poly(bytes(range(64)), 0xfffffffe, b"\x02"))
gcm_key = bytes(range(0x40, 0x50))
fixed = bytes.fromhex("01020304")
show("aes128-gcm counter ffffffffffffffff", *gcm(gcm_key, fixed + bytes.fromhex("ffffffffffffffff"), payload))
show("aes128-gcm counter 0000000000000000", *gcm(gcm_key, fixed + bytes(8), b"\x02"))
show("aes256-gcm counter 00000000ffffffff", *gcm(bytes(range(0x60, 0x80)), fixed + bytes.fromhex("00000000ffffffff"), payload))
show("aes256-gcm counter 0000000100000000", *gcm(bytes(range(0x60, 0x80)), fixed + bytes.fromhex("0000000100000000"), b"\x02"))
show("aes128-ctr hmac-sha2-256-etm seq 3", *ctr_etm(bytes(range(16)), bytes(range(16, 32)), bytes(range(32, 64)), 3, payload))
show("aes128-cbc hmac-sha2-512 seq 3", *cbc_classic(bytes(range(16)), bytes(range(16, 32)), bytes(range(64)), 3, payload))
