/** How far off the device clock is, in the largest whole unit: the words are translation keys. */
export function clockSkew(seconds: number): {
  direction: 'Ahead by' | 'Behind by';
  amount: number;
  unit: 'days' | 'hours' | 'minutes';
} {
  const direction = seconds >= 0 ? 'Ahead by' : 'Behind by';
  const off = Math.abs(seconds);
  if (off >= 86_400) return { direction, amount: Math.round(off / 86_400), unit: 'days' };
  if (off >= 3_600) return { direction, amount: Math.round(off / 3_600), unit: 'hours' };
  return { direction, amount: Math.max(1, Math.round(off / 60)), unit: 'minutes' };
}
