/** Runs `work`; a failure loses only its side effect. */
export const quietly = async (work: () => Promise<unknown>) => {
  try {
    await work();
  } catch {
    // Only a side effect is lost.
  }
};
