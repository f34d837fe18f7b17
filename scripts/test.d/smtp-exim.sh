#!/usr/bin/env bash
# Real mail through a private Exim, sent by every target's (Linux, 32-bit and 64-bit Windows) vexor command.
exec bash "$(dirname "$0")/../../tests/exim/integration.sh" native windows windows64
