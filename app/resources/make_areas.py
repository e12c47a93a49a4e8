#!/usr/bin/env python3
"""Builds areas.sqlite (the areas database of the application package) from areas.sql beside it."""
import os
import sqlite3

here = os.path.dirname(os.path.abspath(__file__))
target = os.path.join(here, "areas.sqlite")
if os.path.exists(target):
    os.remove(target)
with open(os.path.join(here, "areas.sql"), encoding="utf-8") as source:
    script = source.read()
connection = sqlite3.connect(target)
connection.executescript(script)
connection.commit()
connection.close()
