#!/usr/bin/env bash
# Real mail received from a private Dovecot over POP3 by both targets' vexor command.
exec bash "$(dirname "$0")/../../tests/dovecot/integration.sh" native windows
