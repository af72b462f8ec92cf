"""norlet: the tesmire optimisation engine (import norlet.tesmire)."""
