# The launcher image: written next.
