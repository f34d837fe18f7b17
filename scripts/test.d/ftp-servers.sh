#!/usr/bin/env bash
# Real FTP servers (vsftpd, pyftpdlib) driven by both targets' vexor ftp.
exec bash "$(dirname "$0")/../../tests/ftp/integration.sh" native windows
