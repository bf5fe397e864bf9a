// Figures the page benchmarks print: paired ratios of interleaved rounds, with their range,
// and the machine's load.
import { loadavg } from "node:os";

export const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

export const loadAverage = () =>
  `load average ${loadavg()
    .map((v) => v.toFixed(1))
    .join(", ")}`;

// "median 9.8x (range 9.1-10.4)" of the ratios a[i] / b[i].
export function pairedRatios(a: number[], b: number[]): string {
  const ratios = a.map((value, i) => value / b[i]);
  return `median ${median(ratios).toFixed(2)}x (range ${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)})`;
}

export const list = (values: number[]) => values.map((v) => v.toFixed(0)).join(", ");
