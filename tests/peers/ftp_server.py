"""FTP server for tests: one account plus anonymous read access, on 127.0.0.1.

Usage: ftp_server.py ROOT USER PASSWORD [--echo-password]
Prints "PORT <n>" once it listens; logs every command to standard error.
With --echo-password a refused log-on answers "530 Login incorrect for password
<the password sent>", as careless servers do.
"""
import logging
import sys

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class EchoingAuthorizer(DummyAuthorizer):
    def validate_authentication(self, username, password, handler):
        try:
            super().validate_authentication(username, password, handler)
        except AuthenticationFailed:
            # pyftpdlib capitalizes the message: the rest of it, password included, goes lower case.
            raise AuthenticationFailed("login incorrect for password " + password)


def main():
    root, user, password = sys.argv[1:4]
    authorizer = EchoingAuthorizer() if "--echo-password" in sys.argv[4:] else DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elr")
    authorizer.add_anonymous(root, perm="elr")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.masquerade_address = "127.0.0.1"
    Handler.permit_foreign_addresses = False
    Handler.banner = "Korvel test FTP ready."
    Handler.auth_failed_timeout = 0
    logging.basicConfig(stream=sys.stderr, level=logging.INFO)
    server = FTPServer(("127.0.0.1", 0), Handler)
    server.max_cons = 64
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
