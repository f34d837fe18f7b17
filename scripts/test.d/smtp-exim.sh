#!/usr/bin/env bash
# Real mail through a private Exim, sent by both targets' vexor command.
exec bash "$(dirname "$0")/../../tests/exim/integration.sh" native windows
