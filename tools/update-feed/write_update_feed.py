#!/usr/bin/env python3
"""Writes the update feed for a released installer, signed with the company's Ed25519 key.

    write_update_feed.py INSTALLER URL VERSION SECRET_KEY_PEM > feed.json
    write_update_feed.py --public-key SECRET_KEY_PEM    # the build's MD_UPDATE_PUBLIC_KEY

The key is an Ed25519 private key in PEM (`openssl genpkey -algorithm ed25519 -out key.pem`);
OpenSSL signs, as libsodium's crypto_sign_detached would (pure Ed25519 over the bytes), and the
app verifies with libsodium. The key never goes into the repository.
"""
import base64
import hashlib
import json
import os
import subprocess
import sys
import tempfile


def openssl(*arguments, data=None):
    return subprocess.run(["openssl", *arguments], input=data, capture_output=True, check=True).stdout


def public_key(key_file):
    der = openssl("pkey", "-in", key_file, "-pubout", "-outform", "DER")
    # The DER form of an Ed25519 public key ends with the 32 bytes of the key itself.
    return base64.b64encode(der[-32:]).decode()


def signature(installer, key_file):
    # pkeyutl signs a file, not a pipe, for Ed25519 (-rawin reads it whole).
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "signature")
        openssl("pkeyutl", "-sign", "-rawin", "-inkey", key_file, "-in", installer, "-out", out)
        with open(out, "rb") as f:
            return base64.b64encode(f.read()).decode()


def main(argv):
    if len(argv) == 3 and argv[1] == "--public-key":
        print(public_key(argv[2]))
        return 0
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    installer, url, version, key_file = argv[1:]
    if not url.startswith("https://"):
        print("the installer's address must be HTTPS", file=sys.stderr)
        return 2
    with open(installer, "rb") as f:
        data = f.read()
    feed = {"version": version, "url": url, "size": len(data), "sha256": hashlib.sha256(data).hexdigest(),
            "signature": signature(installer, key_file)}
    print(json.dumps(feed, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
