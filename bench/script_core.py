#!/usr/bin/env python3
"""Benchmarks of the script core, run through `kelv --headless`:

1. load: a generated script of about 30 MB in 100 files with 50,000 labels,
   from start to `end`; the time beyond an empty game's, as a ratio to reading
   the same files once into one buffer of their total size in a fresh process,
   which is what a loader must at least do (goal: at most 3). Reading them
   through one small reused buffer is shown too: it skips getting fresh memory
   for the bytes.
2. loop: 1,000,000 iterations of for/add/if/mov/next against the same loop in
   Lua 5.1 over a table (goal: at most 5).
3. save points: the same loop with save points before every command against
   the loop with autosaveoff (goal: at most 1.10).

Times are CPU time (user + system, so the kernel's work of reading and of
providing fresh memory counts) of fresh processes: on a shared machine they
vary far less than wall time. Each figure is the best of several runs.
Prints RESULT lines for bench/run.
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

RUNS = 7


def child_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def best(fn, runs=RUNS):
    """Least CPU time the child processes that fn runs take."""
    t = None
    for _ in range(runs):
        s = child_cpu()
        fn()
        d = child_cpu() - s
        t = d if t is None else min(t, d)
    return t


def kelv_runner(kelv, game):
    def run():
        r = subprocess.run([kelv, "--headless", game], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if r.returncode != 0:
            raise SystemExit(f"kelv failed on {game}: {r.stderr.decode('utf-8', 'replace')[-400:]}")
    return run


def write(path, text):
    with open(path, "wb") as f:
        f.write(text.encode("gbk"))


def make_big_game(d):
    """99 files after 0.txt, 50,000 labels in all, about 30 MB."""
    write(os.path.join(d, "0.txt"), ";$L60000\n*define\ngame\n*start\nend\n")
    line_kinds = [
        "mov %1,%2+3*4",
        "if %1>=10 goto *l{n}",
        "add $1,\"文字列の連結\"+$2",
        "这是一行普通的文本，用于显示在文本窗口里。@",
        "  gosub *l{n} ; a comment after the command",
        "for %3=1 to 10:add %4,%3:next",
    ]
    label = 0
    for f in range(1, 100):
        count = 50000 // 99 + (1 if f <= 50000 % 99 else 0)
        out = []
        for _ in range(count):
            out.append(f"*l{label}")
            for k in range(18):
                out.append(line_kinds[(label + k) % len(line_kinds)].format(n=label))
            label += 1
        write(os.path.join(d, f"{f}.txt"), "\n".join(out) + "\n")
    return label


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    kelv = os.path.join(build, "kelv")
    if not os.path.exists(kelv):
        raise SystemExit(f"no {kelv}")
    work = tempfile.mkdtemp(prefix="kelv-bench-")
    try:
        empty = os.path.join(work, "empty")
        os.makedirs(empty)
        write(os.path.join(empty, "0.txt"), "*define\ngame\n*start\nend\n")
        t_empty = best(kelv_runner(kelv, empty))

        big = os.path.join(work, "big")
        os.makedirs(big)
        labels = make_big_game(big)
        files = [os.path.join(big, n) for n in sorted(os.listdir(big))]
        total = sum(os.path.getsize(p) for p in files)

        # Like kelv, the reader is a fresh process, so its buffer is fresh
        # memory (a reader run again in one process would reuse freed memory);
        # it times its own mapping and reads.
        reader = ("import mmap, os, sys, time\n"
                  "files = sys.argv[2:]\n"
                  "t = time.process_time()\n"
                  "buf = mmap.mmap(-1, int(sys.argv[1]), flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)\n"
                  "if hasattr(mmap, 'MADV_HUGEPAGE'): buf.madvise(mmap.MADV_HUGEPAGE)\n"
                  "view = memoryview(buf)\n"
                  "at = 0\n"
                  "for p in files:\n"
                  "    fd = os.open(p, os.O_RDONLY)\n"
                  "    at += os.readv(fd, [view[at:]])\n"
                  "    os.close(fd)\n"
                  "print(time.process_time() - t)\n")

        def read_into_buffer():
            out = subprocess.run([sys.executable, "-c", reader, str(total)] + files, check=True,
                                 capture_output=True, text=True).stdout
            return float(out)

        def read_small_buffer():
            s = time.process_time()
            for p in files:
                with open(p, "rb") as f:
                    f.read()
            return time.process_time() - s
        read_small_buffer()
        t_read = min(read_into_buffer() for _ in range(RUNS))
        t_read_small = min(read_small_buffer() for _ in range(RUNS))
        t_big = best(kelv_runner(kelv, big))
        print(f"load: {total / 1e6:.1f} MB, {labels} labels, {t_big - t_empty:.4f} s beyond an empty game; "
              f"reading into one buffer {t_read:.4f} s, through a small buffer {t_read_small:.4f} s "
              f"(ratio {(t_big - t_empty) / t_read_small:.2f})", file=sys.stderr)
        print(f"RESULT\tscript load of {total // 1000000} MB / {labels} labels vs reading the files once\t"
              f"{(t_big - t_empty) / t_read:.2f}\t<= 3")

        loop = ("for %0=1 to 1000000\nadd %1,%0\nif %1>1000 mov %1,0\nmov %2,%0\nnext\nend\n")
        for name, define in (("saved", ""), ("nosave", "autosaveoff\n")):
            d = os.path.join(work, name)
            os.makedirs(d)
            write(os.path.join(d, "0.txt"), f"*define\n{define}game\n*start\n{loop}")
        # Interleaved, so that a busy moment of the machine hits both alike.
        run_saved = kelv_runner(kelv, os.path.join(work, "saved"))
        run_nosave = kelv_runner(kelv, os.path.join(work, "nosave"))
        t_saved = t_nosave = None
        for _ in range(2 * RUNS):
            a = best(run_saved, 1)
            b = best(run_nosave, 1)
            t_saved = a if t_saved is None else min(t_saved, a)
            t_nosave = b if t_nosave is None else min(t_nosave, b)
        t_saved -= t_empty
        t_nosave -= t_empty

        lua = shutil.which("lua5.1")
        lua_loop = ("local v = {[0]=0, 0, 0}\n"
                    "for i = 1, 1000000 do\n"
                    "  v[0] = i\n"
                    "  v[1] = v[1] + v[0]\n"
                    "  if v[1] > 1000 then v[1] = 0 end\n"
                    "  v[2] = v[0]\n"
                    "end\n")
        t_lua0 = best(lambda: subprocess.run([lua, "-e", ""], check=True))
        t_lua = best(lambda: subprocess.run([lua, "-e", lua_loop], check=True)) - t_lua0
        print(f"loop: kelv {t_saved:.4f} s (autosaveoff {t_nosave:.4f} s), lua5.1 {t_lua:.4f} s", file=sys.stderr)
        print(f"RESULT\t1e6 for/add/if/mov/next iterations vs the same loop in Lua 5.1\t{t_saved / t_lua:.2f}\t<= 5")
        print(f"RESULT\tthe same loop with save points before every command vs autosaveoff\t"
              f"{t_saved / t_nosave:.2f}\t<= 1.10")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
