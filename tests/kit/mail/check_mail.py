"""Reads one received message with Python's standard email parser and prints what a mail
client would show, one item per line (UTF-8):

  from:<From header>            to:<To header>          subject:<decoded subject>
  date:<Date header>            message-id:<Message-ID>
  body:<line>                   one for each line of the text part
  attachment:<n>:<filename>:<name>   filename from Content-Disposition, name from Content-Type

and writes the decoded bytes of attachment n to OUT/n.bin.

usage: check_mail.py MESSAGE.eml OUT
"""
import email
import email.header
import email.policy
import os
import sys


def main():
    path, out = sys.argv[1:3]
    os.makedirs(out, exist_ok=True)
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    lines = []
    for key in ("from", "to", "subject", "date", "message-id"):
        lines.append("%s:%s" % (key, msg[key] if msg[key] is not None else ""))
    body = msg.get_body(preferencelist=("plain",))
    text = body.get_content().replace("\r\n", "\n")
    if text.endswith("\n"):
        text = text[:-1]
    for line in text.split("\n"):
        lines.append("body:" + line)
    for n, part in enumerate(msg.iter_attachments()):
        raw_name = part.get_param("name", header="content-type")
        name = str(email.header.make_header(email.header.decode_header(str(raw_name))))
        lines.append("attachment:%d:%s:%s" % (n, part.get_filename(), name))
        with open(os.path.join(out, "%d.bin" % n), "wb") as f:
            f.write(part.get_payload(decode=True))
    sys.stdout.buffer.write(("\n".join(lines) + "\n").encode("utf-8"))


if __name__ == "__main__":
    main()
