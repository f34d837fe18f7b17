#!/usr/bin/env bash
# The installed library, its pkg-config file, CMake package and man pages.
exec bash "$(dirname "$0")/../../tests/install/install-test.sh" "$(dirname "$0")/../../build/native"
