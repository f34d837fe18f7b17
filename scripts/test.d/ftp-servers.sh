#!/usr/bin/env bash
# Real FTP servers (vsftpd, pyftpdlib) driven by every target's (Linux, 32-bit and 64-bit Windows) vexor ftp.
exec bash "$(dirname "$0")/../../tests/ftp/integration.sh" native windows windows64
