// Lists the filter cutoff of every region of a SoundFont or DLS collection as
// spessasynth_core reads it: one line a region, "PRESET CENTS", the preset as
// "bank:program" ("kit:program" for a drum kit) and the cutoff in absolute
// cents as the region plays it (the instrument's zone, else its global zone,
// else the open filter of 13,500 cents, plus the preset's amount).
// Usage: node cutoffs.mjs BANK
import fs from "node:fs";
import { GeneratorTypes, SoundBankLoader, SpessaLog } from "spessasynth_core";

SpessaLog.infoEnabled = false;
SpessaLog.warnEnabled = false;
const bytes = fs.readFileSync(process.argv[2]);
const bank = SoundBankLoader.fromArrayBuffer(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
const FC = GeneratorTypes.initialFilterFc;
const lines = [];
for (const preset of bank.presets) {
  const name = `${preset.isGMGSDrum ? "kit" : preset.bankMSB}:${preset.program}`;
  const presetAmount = preset.globalZone.getGenerator(FC, 0);
  for (const presetZone of preset.zones) {
    const amount = presetZone.getGenerator(FC, presetAmount);
    const instrument = presetZone.instrument;
    const fallback = instrument.globalZone.getGenerator(FC, 13500);
    for (const zone of instrument.zones) lines.push(`${name} ${zone.getGenerator(FC, fallback) + amount}`);
  }
}
process.stdout.write(lines.join("\n") + "\n");
