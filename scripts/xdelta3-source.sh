#!/usr/bin/env bash
# Placeholder: unpacks xdelta3's Debian source package (see cmake/Xdelta3.cmake).
exit 0
