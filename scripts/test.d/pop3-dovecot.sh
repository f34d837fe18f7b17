#!/usr/bin/env bash
# Real mail received from a private Dovecot over POP3 by every target's (Linux, 32-bit and 64-bit Windows) vexor command.
exec bash "$(dirname "$0")/../../tests/dovecot/integration.sh" native windows windows64
