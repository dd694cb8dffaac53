#!/usr/bin/python3
"""A real Modbus TCP slave (pymodbus) on 127.0.0.1 for the Modbus tests and benchmark.

Address 0 is the first item of every table (zero_mode). The tables start with known patterns so
that reads can be checked; after every write the whole datastore is written to the state file as
JSON, so a test can see what the slave really holds without going through Modbus again.

    modbus_slave.py PORT [STATE_FILE]
"""
import asyncio
import json
import os
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server.async_io import ModbusTcpServer

BITS = 4000
REGISTERS = 1000


def initial_tables():
    return {
        "co": [i % 3 == 0 for i in range(BITS)],
        "di": [i % 5 == 1 for i in range(BITS)],
        "hr": [(i * 7) & 0xFFFF for i in range(REGISTERS)],
        "ir": [(0xFFFF - i * 3) & 0xFFFF for i in range(REGISTERS)],
    }


class DumpingContext(ModbusSlaveContext):
    def __init__(self, state_file, **kwargs):
        super().__init__(**kwargs)
        self.state_file = state_file
        self.dump()

    def setValues(self, fc_as_hex, address, values):
        super().setValues(fc_as_hex, address, values)
        self.dump()

    def dump(self):
        if not self.state_file:
            return
        state = {
            "co": [int(bool(v)) for v in self.store["c"].values],
            "di": [int(bool(v)) for v in self.store["d"].values],
            "hr": list(self.store["h"].values),
            "ir": list(self.store["i"].values),
        }
        tmp = self.state_file + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(state, f)
        os.replace(tmp, self.state_file)


async def main():
    port = int(sys.argv[1])
    state_file = sys.argv[2] if len(sys.argv) > 2 else ""
    t = initial_tables()
    slave = DumpingContext(
        state_file,
        co=ModbusSequentialDataBlock(0, t["co"]),
        di=ModbusSequentialDataBlock(0, t["di"]),
        hr=ModbusSequentialDataBlock(0, t["hr"]),
        ir=ModbusSequentialDataBlock(0, t["ir"]),
        zero_mode=True,
    )
    server = ModbusTcpServer(ModbusServerContext(slaves=slave, single=True),
                             address=("127.0.0.1", port), allow_reuse_address=True)
    print("slave listening on 127.0.0.1:%d" % port, flush=True)
    await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
