"""Writes a SQLite database from a SQL script: make_database.py SCRIPT DATABASE.
The database is built beside its final name and then moved there, so that an
interrupted build never leaves half a database behind."""
import os
import sqlite3
import sys

script, database = sys.argv[1], sys.argv[2]
partial = database + '.partial'
if os.path.exists(partial):
    os.remove(partial)
connection = sqlite3.connect(partial)
with open(script, encoding='utf-8') as sql:
    connection.executescript(sql.read())
connection.commit()
connection.close()
os.replace(partial, database)
