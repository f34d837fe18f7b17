#!/usr/bin/env bash
# IMAP in the clear, with STARTTLS and TLS on connect through a private
# Dovecot with a test CA, from both targets.
exec bash "$(dirname "$0")/../../tests/dovecot/imap-integration.sh" native windows
