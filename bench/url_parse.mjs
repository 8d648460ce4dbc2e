// Node's built-in URL over the same inputs as bench/url_parse: prints {set: parses per second}.
// Usage: node url_parse.mjs <inputs.json> <seconds>, inputs {"set": [[input, base|null], ...]}.
import { readFileSync } from 'node:fs';

const sets = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const seconds = Number(process.argv[3] ?? 1);
let sink = 0;

function pass(cases) {
  for (const [input, base] of cases) {
    try {
      sink += (base === null ? new URL(input) : new URL(input, base)).href.length;
    } catch {
      sink += 1;
    }
  }
}

const rates = {};
for (const [name, cases] of Object.entries(sets)) {
  pass(cases); // warm-up, so the compiler has seen the code
  let parses = 0;
  let elapsed = 0;
  const start = process.hrtime.bigint();
  do {
    pass(cases);
    parses += cases.length;
    elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  } while (elapsed < seconds);
  rates[name] = parses / elapsed;
}
rates.sink = sink;
console.log(JSON.stringify(rates));
