"""The speed targets that scripts/bench.sh checks, as data.

Each row names the program, the figure and the baseline (Google Benchmark
run names in that program) and the target for their time ratio:
  compare "<=": figure time / baseline time must not exceed the target;
  compare ">=" with inverse: baseline time / figure time (a throughput
      fraction) must reach the target;
  per (figure2, baseline2): the ratio is divided by figure2/baseline2, for
      "the ratio does not grow with the size";
  compare "added<=": the time the figure adds to the baseline must not
      exceed the target in ns;
  calls: how many calls one pass of both benchmarks makes (times are shown
      per call);
  counter: the row shows a counter of the figure's benchmark (compared with
      the target as the ratio would be);
  compare "info": shown, never fails.
Every row also shows the time the figure adds to its baseline.

Adding a row: a dict here naming the program (a binary in the build's bin/
that Google Benchmark runs), the figure and the baseline measured in the
same run, the kind of comparison and the target.
"""

TARGETS = [
    # Configuration store, 20,000 sections x 25 keys per 10 MB.
    dict(program="bench_configuration", name="config open 10 MB", figure="BM_open/10",
         baseline="BM_fgets/10", compare="<=", target=8, versus="fgets loop"),
    dict(program="bench_configuration", name="config write-back 10 MB", figure="BM_write_back/10",
         baseline="BM_fputs_fsync/10", compare="<=", target=3, versus="fputs loop + fsync"),
    dict(program="bench_configuration", name="config write-back 10 MB, tmpfs",
         figure="BM_write_back_memory/10", baseline="BM_fputs_memory/10", compare="<=", target=3,
         versus="fputs loop"),
    dict(program="bench_configuration", name="config write-back 10 MB vs plain fputs",
         figure="BM_write_back/10", baseline="BM_fputs/10", compare="info", target=3,
         versus="fputs loop, no fsync"),
    dict(program="bench_configuration", name="config open linear 1->40 MB", figure="BM_open/40",
         baseline="BM_fgets/40", per=("BM_open/1", "BM_fgets/1"), compare="<=", target=1.1,
         versus="ratio growth"),
    dict(program="bench_configuration", name="config write-back linear 1->40 MB",
         figure="BM_write_back_memory/40", baseline="BM_fputs_memory/40",
         per=("BM_write_back_memory/1", "BM_fputs_memory/1"), compare="<=", target=1.1,
         versus="ratio growth"),
    dict(program="bench_configuration", name="config open vs SimpleIni load", figure="BM_open/10",
         baseline="BM_simpleini_load/10", compare="<=", target=1, versus="SimpleIni"),
    dict(program="bench_configuration", name="config write-back vs SimpleIni save",
         figure="BM_write_back/10", baseline="BM_simpleini_save/10", compare="<=", target=1,
         versus="SimpleIni"),
    dict(program="bench_configuration", name="config open vs inih parse", figure="BM_open/10",
         baseline="BM_inih_parse/10", compare="info", target=1, versus="inih (keeps nothing)"),
    # GCR: a whole disk's groups, one call per group.
    dict(program="bench_codec", name="GCR encode disk", figure="gcr_encode_disk",
         baseline="gcr_encode_call_floor", compare="<=", target=1.5, versus="call floor"),
    dict(program="bench_codec", name="GCR decode disk", figure="gcr_decode_disk",
         baseline="gcr_decode_call_floor", compare="<=", target=2.5, versus="call floor"),
    # PETSCII: 1 MiB strings, throughput as a fraction of memcpy.
    dict(program="bench_codec", name="PETSCII->ASCII 1 MiB", figure="petscii_to_ascii_1MiB",
         baseline="petscii_memcpy_1MiB", inverse=True, compare=">=", target=0.2,
         versus="of memcpy throughput"),
    dict(program="bench_codec", name="ASCII->PETSCII 1 MiB", figure="ascii_to_petscii_1MiB",
         baseline="petscii_memcpy_1MiB", inverse=True, compare=">=", target=0.2,
         versus="of memcpy throughput"),
    # Bus forwarding: each forwarded call against the plugin's entry point
    # called by name, a call into a shared library of exactly the same shape
    # (16 chained calls per pass; times per call). The forwarder adds one
    # slot load and an indirect jump.
] + [
    dict(program="bench_bus", name=f"forwarded cbm_{call}", figure=f"forwarded_{call}",
         baseline=f"direct_{call}", calls=16, compare="added<=", target=0.5,
         versus="direct call of the same shape")
    for call in ("get_eoi", "raw_write", "raw_read", "listen", "iec_setrelease")
] + [
    dict(program="bench_bus", name="fallback cbm_pp_read", figure="forwarded_pp_read_fallback",
         baseline="direct_pp_read_fallback", calls=16, compare="added<=", target=0.5,
         versus="library call answering 255"),
    # Two hops: the library's iec_set, then the plugin's iec_setrelease.
    dict(program="bench_bus", name="fallback cbm_iec_set", figure="forwarded_iec_set_fallback",
         baseline="direct_iec_set_fallback", calls=16, compare="added<=", target=1.0,
         versus="direct iec_setrelease"),
    # Configuration lookups: a key of the last section, and the last key of
    # one large section. At 2 the lookup walks the list; from 8 sections (32
    # keys) on it goes through a hash table, whose cost is the same at any
    # size.
    dict(program="bench_configuration", name="config lookup, 200,000 vs 2 sections",
         figure="BM_lookup_last_section/200000", baseline="BM_lookup_last_section/2", compare="<=",
         target=2, versus="walk of 2 sections"),
    dict(program="bench_configuration", name="config lookup, 200,000 vs 2,000 sections",
         figure="BM_lookup_last_section/200000", baseline="BM_lookup_last_section/2000", compare="<=",
         target=1.25, versus="table of 2,000"),
    dict(program="bench_configuration", name="config lookup, key 200,000 vs 2 in a section",
         figure="BM_lookup_last_key/200000", baseline="BM_lookup_last_key/2", compare="<=", target=2,
         versus="walk of 2 keys"),
    dict(program="bench_configuration", name="config lookup, key 200,000 vs 2,000 in a section",
         figure="BM_lookup_last_key/200000", baseline="BM_lookup_last_key/2000", compare="<=",
         target=1.25, versus="table of 2,000"),
    dict(program="bench_configuration", name="config 1,000 lookups spread, 200,000 vs 2 sections",
         figure="BM_lookup_spread/200000", baseline="BM_lookup_spread/2", compare="info", target=0,
         versus="cache misses over a large file"),
    dict(program="bench_configuration", name="config memory per file byte, 10 MB sample",
         figure="BM_memory/0", counter="memory_per_file_byte", compare="<=", target=3,
         unit="B/B"),
    dict(program="bench_configuration", name="config memory per file byte, 200,000 small sections",
         figure="BM_memory/1", counter="memory_per_file_byte", compare="info", target=0,
         unit="B/B"),
    # The virtual drive.
    dict(program="bench_vdrive", name="vdrive whole disk, 683 block reads",
         figure="BM_DiskThroughDrive", baseline="BM_DiskPlainRead", compare="<=", target=20,
         versus="plain read()"),
    dict(program="bench_vdrive", name="vdrive imgwrite D64 (683 block writes)", figure="BM_ImageWrite/0",
         baseline="BM_CpAndSync/0", compare="<=", target=3, versus="cp + sync of the image"),
    dict(program="bench_vdrive", name="vdrive imgwrite D81 (3200 block writes)", figure="BM_ImageWrite/1",
         baseline="BM_CpAndSync/1", compare="<=", target=3, versus="cp + sync of the image"),
    dict(program="bench_vdrive", name="vdrive imgwrite D82 (4166 block writes)", figure="BM_ImageWrite/2",
         baseline="BM_CpAndSync/2", compare="<=", target=3, versus="cp + sync of the image"),
    dict(program="bench_vdrive", name="vdrive imgwrite linear D64->D82", figure="BM_ImageWrite/2",
         baseline="BM_SectorCopy/2", per=("BM_ImageWrite/0", "BM_SectorCopy/0"), compare="<=", target=1.1,
         versus="ratio growth per sector"),
    dict(program="bench_vdrive", name="vdrive imgwrite D82 vs in-process copy", figure="BM_ImageWrite/2",
         baseline="BM_CopyAndFsync/2", compare="info", target=3, versus="copy + fsync, no process"),
    dict(program="bench_vdrive", name="vdrive cbm_download 64 KiB", figure="BM_DownloadAddressSpace",
         counter="bytes_per_second", compare="info", target=0, unit="B/s"),
    dict(program="bench_vdrive", name="vdrive cbm_download bus calls", figure="BM_DownloadAddressSpace",
         counter="bus_calls_per_KiB", compare="info", target=0, unit="calls/KiB"),
    dict(program="bench_vdrive", name="vdrive cbm_upload RAM", figure="BM_UploadRam",
         counter="bytes_per_second", compare="info", target=0, unit="B/s"),
    dict(program="bench_vdrive", name="vdrive cbm_upload bus calls", figure="BM_UploadRam",
         counter="bus_calls_per_KiB", compare="info", target=0, unit="calls/KiB"),
    # The serial bus in software: a whole disk over the simulated wires.
    dict(program="bench_iec", name="iec whole disk, virtual bus time vs protocol limit",
         figure="BM_VirtualBusTime", baseline="BM_ProtocolLimit",
         compare="<=", target=1.11, versus="limit from the timing table (>= 90%)"),
    dict(program="bench_iec", name="iec whole disk, host CPU vs virtual time",
         figure="BM_ImageReadOverWires", baseline="BM_VirtualBusTime",
         compare="<=", target=0.005, versus="virtual bus time (>= 200x faster)"),
    # The tool's own imgread of the same disk over lines=sim (a process as a
    # user runs it, timed from its trace) beside the engine's block reads.
    dict(program="bench_iec", name="iec whole disk, the tool's imgread vs the engine's block reads",
         figure="BM_ToolImageRead", baseline="BM_VirtualBusTime", compare="<=", target=1.1,
         versus="the engine's own read, virtual bus time"),
    dict(program="bench_iec", name="iec whole disk, the tool's ATN frames a block", figure="BM_ToolImageRead",
         counter="atn_frames_per_block", compare="info", target=0, unit="frames"),
    dict(program="bench_iec", name="iec whole disk, the engine's ATN frames a block", figure="BM_VirtualBusTime",
         counter="atn_frames_per_block", compare="info", target=0, unit="frames"),
    # JiffyDOS against the standard protocol in virtual bus time: a 10 KB
    # file (byte transfers on channel 2, the LOAD variant on channel 0) and a
    # whole D64 block by block, on the sd2iec firmware and the simulated 1541
    # with its JiffyDOS ROM (drive 0 = sd2iec, 1 = simulated; way 0 =
    # standard, 1 = JiffyDOS, 2 = LOAD variant).
    dict(program="bench_iec_jiffydos", name="JiffyDOS 10 KB file, sd2iec", figure="BM_FileRead/0/1",
         baseline="BM_FileRead/0/0", inverse=True, compare=">=", target=10, versus="faster than standard"),
    dict(program="bench_iec_jiffydos", name="JiffyDOS LOAD variant 10 KB file, sd2iec", figure="BM_FileRead/0/2",
         baseline="BM_FileRead/0/0", inverse=True, compare=">=", target=10, versus="faster than standard"),
    dict(program="bench_iec_jiffydos", name="JiffyDOS whole disk, sd2iec", figure="BM_DiskRead/0/1",
         baseline="BM_DiskRead/0/0", inverse=True, compare=">=", target=3, versus="faster than standard"),
    dict(program="bench_iec_jiffydos", name="JiffyDOS 10 KB file, simulated 1541", figure="BM_FileRead/1/1",
         baseline="BM_FileRead/1/0", inverse=True, compare=">=", target=10, versus="faster than standard"),
    dict(program="bench_iec_jiffydos", name="JiffyDOS LOAD variant 10 KB file, simulated 1541",
         figure="BM_FileRead/1/2", baseline="BM_FileRead/1/0", inverse=True, compare=">=", target=10,
         versus="faster than standard"),
    dict(program="bench_iec_jiffydos", name="JiffyDOS whole disk, simulated 1541", figure="BM_DiskRead/1/1",
         baseline="BM_DiskRead/1/0", inverse=True, compare=">=", target=3, versus="faster than standard"),
    dict(program="bench_iec_jiffydos", name="sd2iec firmware simulation, host vs bus time",
         figure="BM_Sd2iecHostTime", baseline="BM_DiskRead/0/1", compare="<=", target=0.2,
         versus="its bus time (>= 5x faster than real time)"),
    # Chip-level machines: host time against the simulated span's real time.
    dict(program="bench_emu", name="6502 polling loop, host vs real time", figure="BM_M6502",
         baseline="BM_RealTime", compare="<=", target=0.05, versus="real time (>= 20x faster)"),
    dict(program="bench_emu", name="1541 board reading the disk, host vs real time", figure="BM_Board",
         baseline="BM_RealTime", compare="<=", target=0.05, versus="real time (>= 20x faster)"),
    dict(program="bench_emu", name="chip-level 1541 on the simulated bus, host vs real time",
         figure="BM_ChipDriveOnBus", baseline="BM_RealTime", compare="<=", target=0.05,
         versus="real time (>= 20x faster)"),
    # The library's fast reader on the chip-level 1541 of the simulated bus:
    # the tool's imgread --fast of a whole D64 against its standard imgread,
    # both in virtual bus time from a trace; 45 s as a baseline of its own;
    # the fast transfer's own limit (its bytes at the host's bounds, from
    # the drive loop's cycle count); the host's time for the fast read.
    dict(program="bench_drivecode", name="imgread --fast vs imgread, whole D64 on the chip-level 1541",
         figure="BM_FastImgread", baseline="BM_StandardImgread", compare="<=", target=0.125,
         versus="standard imgread (>= 8x faster)"),
    dict(program="bench_drivecode", name="imgread --fast, whole D64, virtual bus time",
         figure="BM_FastImgread", baseline="BM_FortyFiveSeconds", compare="<=", target=1,
         versus="45 s"),
    dict(program="bench_drivecode", name="imgread --fast vs the fast transfer's own limit",
         figure="BM_FastImgread", baseline="BM_TransferLimit", compare="info", target=1,
         versus="the transfer alone at the drive loop's bounds"),
    dict(program="bench_drivecode", name="imgread --fast, host time vs virtual time",
         figure="BM_FastImgreadHost", baseline="BM_FastImgread", compare="<=", target=0.05,
         versus="virtual bus time (>= 20x faster)"),
    # The Python module, in whole processes (bytecode cached, as installed).
    dict(program="bench_python", name="python3 -c 'import vestrik'", figure="BM_PythonImport",
         baseline="BM_PythonBare", compare="<=", target=1.5, versus="bare interpreter start"),
    dict(program="bench_python", name="python3 -m vestrik dir 8", figure="BM_PythonDir",
         baseline="BM_PythonBare", compare="<=", target=2.5, versus="bare interpreter start"),
    dict(program="bench_python", name="python3 -m vestrik dir 8 vs the tool", figure="BM_PythonDir",
         baseline="BM_ToolDir", compare="info", target=0, versus="vestrik dir 8"),
]
