// Writes spessasynth_core's DLS collection of a SoundFont.
// Usage: node write_dls.mjs BANK.sf2 OUT.dls
import fs from "node:fs";
import { SoundBankLoader, SpessaLog } from "spessasynth_core";

SpessaLog.infoEnabled = false;
SpessaLog.warnEnabled = false;
const bytes = fs.readFileSync(process.argv[2]);
const bank = SoundBankLoader.fromArrayBuffer(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
fs.writeFileSync(process.argv[3], new Uint8Array(bank.writeDLS()));
