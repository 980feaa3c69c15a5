"""The monkey run (run.py) and the memcheck run (memcheck.py) of the window
program on an Xvfb of their own, and what they share: the program's run
(program.py), its parts (places.py), its working directory and what must stay
true of it (workdir.py), the random actions (actions.py) and the X server's
record of the windows shown (recorder.py)."""
