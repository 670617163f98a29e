"""Reads a CSV file with Python's csv module, strictly, and prints each row
on a line of its own: its fields as hexadecimal bytes, separated by blanks
(an empty field prints as "-"), so that any byte in a field shows exactly.

    python3 read_csv.py FILE
"""
import csv
import io
import sys

with open(sys.argv[1], "rb") as f:
    # Latin-1 maps every byte to one character and back, whatever the bytes.
    text = f.read().decode("latin-1")

for row in csv.reader(io.StringIO(text, newline=""), strict=True):
    print(" ".join(field.encode("latin-1").hex() or "-" for field in row))
