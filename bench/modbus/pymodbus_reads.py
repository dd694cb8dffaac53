#!/usr/bin/python3
"""pymodbus's own synchronous TCP client doing sequential FC03 reads, for comparison.

    pymodbus_reads.py PORT COUNT WARMUP

Prints one line: "<round trips> <seconds> <latency µs, space separated>".
"""
import sys
import time

from pymodbus.client import ModbusTcpClient


def main():
    port, count, warmup = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    client = ModbusTcpClient("127.0.0.1", port=port)
    if not client.connect():
        sys.exit("connect failed")
    for _ in range(warmup):
        client.read_holding_registers(0, 125)
    # The slave starts with holding register i = 7 i (tests/modbus/modbus_slave.py).
    expected = [(i * 7) & 0xFFFF for i in range(125)]
    lat = []
    start = time.perf_counter()
    for _ in range(count):
        t0 = time.perf_counter()
        r = client.read_holding_registers(0, 125)
        lat.append(time.perf_counter() - t0)
        if r.isError() or r.registers != expected:
            sys.exit("bad reply: %r" % r)
    total = time.perf_counter() - start
    client.close()
    print(count, "%.6f" % total, " ".join("%d" % (x * 1e6) for x in lat), flush=True)


if __name__ == "__main__":
    main()
