#!/usr/bin/env python3
"""Writes a sealed copy of a notes folder, as the application seals sheets, for benchmarks.

    bench/seal-corpus.py SOURCE DESTINATION KEYFILE

Every sheet of SOURCE is sealed with one fixed key (the same bytes on every run) into a file of
the same name in DESTINATION; the key's recovery text is written to KEYFILE, the form a test
run's key file has. File layout: header, version 1, key identifier, nonce, ciphertext, tag, with
the first 38 bytes as additional authenticated data.
"""
import base64
import hashlib
import hmac
import os
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

HEADER = b"QUENDRIL PAD ENCRYPTED SHEET\n"


def main():
    source, destination, key_file = sys.argv[1:4]
    key = hashlib.sha256(b"quendril bench key").digest()
    key_id = hmac.new(key, b"quendril key id", hashlib.sha256).digest()[:8]
    prefix = HEADER + b"\x01" + key_id
    cipher = AESGCM(key)
    os.makedirs(destination, exist_ok=True)
    for name in sorted(os.listdir(source)):
        if name.startswith(".") or not name.lower().endswith(".txt"):
            continue
        with open(os.path.join(source, name), "rb") as plain:
            text = plain.read()
        nonce = os.urandom(12)
        with open(os.path.join(destination, name), "wb") as sealed:
            sealed.write(prefix + nonce + cipher.encrypt(nonce, text, prefix))
    os.makedirs(os.path.dirname(os.path.abspath(key_file)), exist_ok=True)
    with open(key_file, "w") as out:
        out.write(base64.b64encode(key).decode() + "\n")


if __name__ == "__main__":
    main()
