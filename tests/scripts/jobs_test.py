"""scripts/valgrind.sh and scripts/fuzz.sh take -j N (default: every core):
run from a copy of the scripts with cmake, ctest and nproc stood in for, so
that no tree is configured or built."""
import os
import shutil
import stat
import subprocess
import textwrap
from pathlib import Path

import pytest

SCRIPTS = Path(__file__).resolve().parents[2] / "scripts"
CORES = 7  # what the stand-in nproc says


def executable(path, text):
    path.write_text(text)
    path.chmod(path.stat().st_mode | stat.S_IXUSR)


@pytest.fixture
def tree(tmp_path):
    """A project root holding copies of the scripts, a bin/ of stand-ins that
    log their arguments to calls.log, and three fuzz targets that log when
    they start and end."""
    root = tmp_path / "root"
    (root / "scripts").mkdir(parents=True)
    (root / "fuzz" / "x" / "corpus" / "a").mkdir(parents=True)
    for name in ("valgrind.sh", "fuzz.sh", "jobs.sh"):
        shutil.copy(SCRIPTS / name, root / "scripts" / name)
    executable(root / "scripts" / "install-deps.sh", "#!/bin/sh\nexit 0\n")
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    log = tmp_path / "calls.log"
    for tool in ("cmake", "ctest"):
        executable(bin_dir / tool, f'#!/bin/sh\necho "{tool} $*" >> "{log}"\n')
    executable(bin_dir / "nproc", f"#!/bin/sh\necho {CORES}\n")
    (root / "build-valgrind").mkdir()
    targets = root / "build-fuzz" / "bin"
    targets.mkdir(parents=True)
    runs = tmp_path / "runs.log"
    for name in ("fuzz_a", "fuzz_b", "fuzz_c"):
        executable(targets / name, textwrap.dedent(f"""\
            #!/bin/sh
            echo "start $(basename "$0")" >> "{runs}"
            sleep 0.4
            echo "end $(basename "$0")" >> "{runs}"
            echo "stats of $(basename "$0")"
            """))
    env = {k: v for k, v in os.environ.items() if k not in ("VESTRIK_JOBS", "VESTRIK_FUZZ_BUILD",
                                                             "VESTRIK_VALGRIND_BUILD")}
    env["PATH"] = f"{bin_dir}:{env['PATH']}"

    class Tree:
        def run(self, script, *args, **extra):
            return subprocess.run([str(root / "scripts" / script), *args], capture_output=True, text=True,
                                  env={**env, **extra}, timeout=60, check=False)

        def calls(self):
            return log.read_text().splitlines() if log.exists() else []

        def most_at_once(self):
            now = most = 0
            for line in runs.read_text().splitlines():
                now += 1 if line.startswith("start") else -1
                most = max(most, now)
            return most

    return Tree()


def job_counts(calls):
    """The -j value of the build and of ctest."""
    counts = []
    for call in calls:
        words = call.split()
        if "-j" in words and (words[:2] == ["cmake", "--build"] or words[0] == "ctest"):
            counts.append(words[words.index("-j") + 1])
    return counts


@pytest.mark.parametrize("script, args, expected", [
    ("valgrind.sh", ["-j", "3"], ["3", "3"]),
    ("valgrind.sh", ["-j3", "-R", "Engine"], ["3", "3"]),
    ("valgrind.sh", [], [str(CORES)] * 2),
    ("fuzz.sh", ["-j", "2", "--short"], ["2", "2"]),
    ("fuzz.sh", ["--short", "--jobs=5"], ["5", "5"]),
    ("fuzz.sh", ["--short"], [str(CORES)] * 2),
])
def test_build_and_ctest_take_the_job_count(tree, script, args, expected):
    result = tree.run(script, *args)
    assert result.returncode == 0, result.stderr
    assert job_counts(tree.calls()) == expected
    if "-R" in args:
        assert tree.calls()[-1].endswith("-R Engine"), "the other arguments go to ctest"


def test_the_environment_sets_the_default(tree):
    assert tree.run("valgrind.sh", VESTRIK_JOBS="4").returncode == 0
    assert job_counts(tree.calls()) == ["4", "4"]


@pytest.mark.parametrize("jobs, most", [("1", 1), ("2", 2), (None, 3)])
def test_long_fuzz_runs_run_that_many_targets_at_once(tree, jobs, most):
    result = tree.run("fuzz.sh", *(["-j", jobs] if jobs else []), "1")
    assert result.returncode == 0, result.stderr
    assert tree.most_at_once() == most
    # Every target's report, in the targets' order.
    assert [line for line in result.stdout.splitlines() if line.startswith("==")] == [
        f"== fuzz_{n} for 1s ==" for n in "abc"]
    assert result.stdout.count("stats of fuzz_") == 3


@pytest.mark.parametrize("script, args, says", [
    ("valgrind.sh", ["-j", "0"], 'not "0"'),
    ("valgrind.sh", ["-j", "many"], 'not "many"'),
    ("fuzz.sh", ["-j"], "-j needs a number"),
    ("fuzz.sh", ["-j", "2", "soon"], "expected --short or a number of seconds"),
])
def test_bad_arguments_end_before_any_work(tree, script, args, says):
    result = tree.run(script, *args)
    assert result.returncode == 2
    assert says in result.stderr
    assert "Traceback" not in result.stderr and tree.calls() == []


@pytest.mark.parametrize("script", ["valgrind.sh", "fuzz.sh"])
def test_help_names_the_option(tree, script):
    result = tree.run(script, "--help")
    assert result.returncode == 0
    assert "-j N" in result.stdout and tree.calls() == []
