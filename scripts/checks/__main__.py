"""scripts/check NAME [OPTIONS]: runs one check; --help lists them."""
import ast
import importlib
import importlib.util
import sys

from . import common

# The checks by the name that scripts/check takes, and their modules.
CHECKS = {
    "ansible": "checks.ansible",
    "ansible-units": "checks.ansible_units",
    "atspi": "checks.atspi",
    "backup": "checks.backup",
    "fuse": "checks.fuse",
    "host-save": "checks.host_save",
    "kill": "checks.kill",
    "memcheck": "checks.monkey.memcheck",
    "monkey": "checks.monkey.run",
    "share": "checks.share",
    "shared-dir": "checks.shared_dir",
    "sway": "checks.sway",
    "wm": "checks.wm",
}


def first_line(module):
    """The first line of a module's docstring, read without importing it (and
    what it imports, which the machine may lack)."""
    with open(importlib.util.find_spec(module).origin) as file:
        return (ast.get_docstring(ast.parse(file.read())) or "").split("\n")[0]


def listing():
    width = max(map(len, CHECKS))
    return "\n".join(f"  {name:<{width}}  {first_line(module)}" for name, module in CHECKS.items())


def main(arguments):
    if not arguments or arguments[0] in ("-h", "--help"):
        print("usage: scripts/check NAME [OPTIONS]    (scripts/check NAME --help for its "
              f"options)\n\nchecks:\n{listing()}")
        return 0 if arguments else 2
    name, *options = arguments
    if name not in CHECKS:
        print(f"scripts/check: no check {name!r}; the checks:\n{listing()}", file=sys.stderr)
        return 2
    return common.run(name, importlib.import_module(CHECKS[name]), options)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
