// A call into an extension bounded by a time limit.

export class DeadlinePassed extends Error {
  constructor(message = 'Extension call timed out.') {
    super(message);
  }
}

/** `work`, or a `DeadlinePassed` rejection once `ms` have passed (no limit when `ms` is not positive). */
export function withinDeadline<T>(work: Promise<T>, ms: number): Promise<T> {
  if (ms <= 0) return Promise.reject(new DeadlinePassed());
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new DeadlinePassed()), ms);
  });
  return Promise.race([work, deadline]).finally(() => clearTimeout(timer));
}
