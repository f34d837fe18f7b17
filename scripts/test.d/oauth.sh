#!/usr/bin/env bash
# OAuth 2.0 logins on SMTP, POP3 and IMAP with tokens the library gets from
# a private OpenID provider, through Exim and Dovecot, from every target
# (Linux, 32-bit and 64-bit Windows).
exec bash "$(dirname "$0")/../../tests/oauth/integration.sh" native windows windows64
