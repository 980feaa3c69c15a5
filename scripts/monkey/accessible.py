"""What the window checks read and do through AT-SPI, as a screen reader does:
the tree of a program's windows, a named child, a press."""

# Where D-Bus starts the accessibility bus from; without it nothing is told.
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def nodes(node):
    """`node` and everything below it."""
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from nodes(child)


def child_named(node, name):
    """The first direct child of `node` called `name`, or None."""
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None and child.name == name:
            return child
    return None


def press(node):
    """A press through AT-SPI; False where the control offers none."""
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            return True
    return False
