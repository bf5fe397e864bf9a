// Like Promise.all, but settles only once every promise has: a caller that shows a busy state
// until the answers are in keeps showing it while any command still runs, also after one failed.
// Rejects with the first rejection in list order.
export async function allAnswered<T extends readonly unknown[] | []>(promises: T): Promise<{ -readonly [P in keyof T]: Awaited<T[P]> }> {
  const results = await Promise.allSettled<readonly unknown[]>(promises);
  const values = results.map((result) => {
    if (result.status === "rejected") throw result.reason;
    return result.value;
  });
  return values as { -readonly [P in keyof T]: Awaited<T[P]> };
}
