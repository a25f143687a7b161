// Whole numbers written the way prompts show them: "1,234".

// Making a formatter costs far more than formatting (toLocaleString makes one per call).
const english = new Intl.NumberFormat('en-US');

export function englishNumber(value: number): string {
  return english.format(value);
}
