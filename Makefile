.PHONY: test bench

# Installs what is missing, builds, and runs every test (plain and under sanitizers).
test:
	bash scripts/test.sh

# Builds and runs the benchmarks, which print their figures.
bench:
	bash scripts/bench.sh
