#!/bin/sh -e
# The executable and its four other names, in out/.
ombu-ifchange out/ombu out/ombu-ifchange out/ombu-ifcreate out/ombu-always out/cubehash
