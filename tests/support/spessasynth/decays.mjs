// Lists the envelope times every note of a SoundFont or DLS collection plays
// as spessasynth_core reads it: one line a voice, "PRESET KEY VELOCITY
// VOLHOLD VOLDECAY MODHOLD MODDECAY", the preset as "bank:program"
// ("kit:program" for a drum kit) and each time in timecents at that key: the
// stage's generator plus what the key number adds to it (the keynumTo*
// generators, which count from key 60, and any modulator from the key
// number), held to the stage's range as players hold it.
// Usage: node decays.mjs BANK [KEYSTEP]
import fs from "node:fs";
import { GeneratorTypes as G, SoundBankLoader, SpessaLog } from "spessasynth_core";

SpessaLog.infoEnabled = false;
SpessaLog.warnEnabled = false;
const bytes = fs.readFileSync(process.argv[2]);
const step = Number(process.argv[3] || 1);
const bank = SoundBankLoader.fromArrayBuffer(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
const KEY_NUMBER = 3;  // the modulator source "key number" (not a controller)
const stages = [
  [G.holdVolEnv, G.keyNumToVolEnvHold, 5000],
  [G.decayVolEnv, G.keyNumToVolEnvDecay, 8000],
  [G.holdModEnv, G.keyNumToModEnvHold, 5000],
  [G.decayModEnv, G.keyNumToModEnvDecay, 8000],
];
// What a modulator driven by the key number alone adds to a destination.
function from_key(modulators, destination, key) {
  let sum = 0;
  for (const m of modulators) {
    if (m.destination !== destination) continue;
    const p = m.primarySource, s = m.secondarySource;
    if (p.isCC || p.index !== KEY_NUMBER || p.curveType !== 0) continue;
    if (s.isCC || s.index !== 0) continue;
    let x = key / 128;
    if (p.isNegative) x = 1 - x;
    if (p.isBipolar) x = 2 * x - 1;
    sum += m.transformAmount * x;
  }
  return sum;
}
const lines = [];
for (const preset of bank.presets) {
  const name = `${preset.isGMGSDrum ? "kit" : preset.bankMSB}:${preset.program}`;
  for (let key = 0; key < 128; key += step) {
    for (const velocity of [40, 110]) {
      for (const voice of preset.getVoiceParameters(key, velocity)) {
        const g = voice.generators;
        const times = stages.map(([stage, tracking, longest]) =>
          Math.min(longest, Math.max(-12000, g[stage] + (60 - key) * g[tracking] + from_key(voice.modulators, stage, key))));
        lines.push(`${name} ${key} ${velocity} ${times.map((t) => Math.round(t)).join(" ")}`);
      }
    }
  }
}
process.stdout.write(lines.join("\n") + "\n");
