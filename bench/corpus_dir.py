"""Where the benchmark scripts find the corpus, as the tests do: the folder
named on the command line, else TESMIRE_BENCH_DIR, else ../shared/bench
beside the checkout."""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def corpus_default():
    return os.environ.get("TESMIRE_BENCH_DIR") or os.path.normpath(os.path.join(ROOT, "..", "shared", "bench"))


def need_corpus(folder, sub):
    """Returns when folder holds answers.csv and sub/; else says where the
    corpus belongs and exits with status 2."""
    if os.path.isfile(os.path.join(folder, "answers.csv")) and os.path.isdir(os.path.join(folder, sub)):
        return
    print("%s: no benchmark corpus at %s (answers.csv and %s/ are needed): set TESMIRE_BENCH_DIR to the "
          "corpus folder, name it on the command line, or place it at ../shared/bench beside the checkout"
          % (os.path.basename(sys.argv[0]), folder, sub), file=sys.stderr)
    sys.exit(2)


if __name__ == "__main__":
    import argparse

    argparse.ArgumentParser(description="Prints the corpus folder the benchmark scripts use.").parse_args()
    print(corpus_default())
