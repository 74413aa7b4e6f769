.PHONY: run test bench

# Installs what is missing, builds Varnel and runs it from the checkout;
# `make run ARGS=--demo` opens it on the demo projects.
run:
	bash scripts/run.sh $(ARGS)

# Installs what is missing, builds, and runs every test (plain and under sanitizers).
test:
	bash scripts/test.sh

# Builds and runs the benchmarks, which print their figures.
bench:
	bash scripts/bench.sh
