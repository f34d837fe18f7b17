#!/usr/bin/env bash
# IMAP in the clear, with STARTTLS and TLS on connect through a private
# Dovecot with a test CA, from every target (Linux, 32-bit and 64-bit Windows).
exec bash "$(dirname "$0")/../../tests/dovecot/imap-integration.sh" native windows windows64
