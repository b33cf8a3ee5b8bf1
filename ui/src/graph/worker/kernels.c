// The many-body and collision kernels of the layout, compiled to
// WebAssembly (wasm32, no C library). They run over the flat quadtree that
// flatQuadtree.ts builds and the typed copies of the nodes that the forces
// keep, copied into this module's memory; the arithmetic and the order of
// every sum and push are those of manyBodyForce.ts and collideForce.ts, so
// the results are the same to the last bit (the build turns off contracting
// multiplies and adds into one rounding). The coincident-node jiggle comes
// from the simulation's random source, through the imported `jiggle`.
typedef int i32;
typedef unsigned char u8;

__attribute__((import_module("env"), import_name("jiggle"))) double jiggle(void);

#define EXPORT(name) __attribute__((export_name(#name)))

static double sqrt_(double x) { return __builtin_sqrt(x); }

// Keeps rounding in a cell's centre of charge from ever letting a cut-off
// cell count.
#define FAR_MARGIN (1 + 1e-9)

// --- many-body

// Children before parents, each cell's quadrants in order; per place: summed
// strength, centre of charge x and y, squared width over theta².
EXPORT(mb_accumulate)
void mb_accumulate(i32 size, const i32* links, const double* boxes, const i32* next, const double* strengths,
                   const double* xs, const double* ys, double* body, double theta2) {
  for (i32 at = size - 1; at >= 0; at--) {
    double w = boxes[4 * at + 2] - boxes[4 * at];
    i32 o = 4 * at;
    body[o + 3] = (w * w) / theta2;
    i32 h = links[2 * at];
    if (h >= 0) {
      double s = 0;
      for (i32 p = h; p >= 0; p = next[p]) s += strengths[p];
      body[o] = s;
      body[o + 1] = xs[h];
      body[o + 2] = ys[h];
      continue;
    }
    double s = 0, weight = 0, x = 0, y = 0;
    for (i32 c = at + 1, end = links[2 * at + 1]; c < end; c = links[2 * c + 1]) {
      double v = body[4 * c];
      double a = v < 0 ? -v : v;
      if (a != 0) {
        s += v;
        weight += a;
        x += a * body[4 * c + 1];
        y += a * body[4 * c + 2];
      }
    }
    body[o] = s;
    body[o + 1] = x / weight;
    body[o + 2] = y / weight;
  }
}

typedef struct {
  i32 size;
  const i32* links;
  const double* boxes;
  const i32* next;
  const double* strengths;
  const double* body;
  const double* xs;
  const double* ys;
  double* vxs;
  double* vys;
  double min2, max2;
} ManyBody;

// False, changing nothing, when `probe` is set and the node would need a
// jiggle: those are taken again in node order, so the random source is
// drawn in the order the reference force draws it.
static int mb_apply_to(const ManyBody* m, i32 i, double alpha, int probe) {
  const i32 size = m->size;
  const i32* links = m->links;
  const double* boxes = m->boxes;
  const i32* next = m->next;
  const double* body = m->body;
  const double* strengths = m->strengths;
  const double min2 = m->min2, max2 = m->max2;
  const int cutoff = max2 < __builtin_inf();
  const double far2 = max2 * FAR_MARGIN;
  const double xi = m->xs[i], yi = m->ys[i];
  double vx = m->vxs[i], vy = m->vys[i];
  i32 at = 0;
  while (at < size) {
    i32 o = 4 * at;
    double v = body[o];
    if (v == 0) {
      at = links[2 * at + 1];
      continue;
    }
    double x = body[o + 1] - xi;
    double y = body[o + 2] - yi;
    double l = x * x + y * y;
    if (body[o + 3] < l) {
      if (l < max2) {
        if (probe && (x == 0 || y == 0)) return 0;
        if (x == 0) x = jiggle(), l += x * x;
        if (y == 0) y = jiggle(), l += y * y;
        if (l < min2) l = sqrt_(min2 * l);
        vx += (x * v * alpha) / l;
        vy += (y * v * alpha) / l;
      }
      at = links[2 * at + 1];
      continue;
    }
    i32 h = links[2 * at];
    if (h < 0) {
      if (cutoff && body[o + 3] >= max2) {
        double x0 = boxes[o], y0 = boxes[o + 1], x1 = boxes[o + 2], y1 = boxes[o + 3];
        double dx = xi < x0 ? x0 - xi : xi > x1 ? xi - x1 : 0;
        double dy = yi < y0 ? y0 - yi : yi > y1 ? yi - y1 : 0;
        at = dx * dx + dy * dy > far2 ? links[2 * at + 1] : at + 1;
      } else
        at++;
      continue;
    }
    at++;
    if (l >= max2) continue;
    if (h != i || next[h] >= 0) {
      if (probe && (x == 0 || y == 0)) return 0;
      if (x == 0) x = jiggle(), l += x * x;
      if (y == 0) y = jiggle(), l += y * y;
      if (l < min2) l = sqrt_(min2 * l);
    }
    for (i32 p = h; p >= 0; p = next[p]) {
      if (p == i) continue;
      double k = (strengths[p] * alpha) / l;
      vx += x * k;
      vy += y * k;
    }
  }
  m->vxs[i] = vx;
  m->vys[i] = vy;
  return 1;
}

// Nodes in the tree's order, then those that need a jiggle in node order.
// `order` gets the points in the tree's order; answers how many there are.
EXPORT(mb_apply_all)
i32 mb_apply_all(i32 n, i32 size, const i32* links, const double* boxes, const i32* next, const double* strengths,
                 const double* body, const double* xs, const double* ys, double* vxs, double* vys, u8* pending,
                 i32* order, double alpha, double min2, double max2) {
  ManyBody m = {size, links, boxes, next, strengths, body, xs, ys, vxs, vys, min2, max2};
  for (i32 i = 0; i < n; i++) pending[i] = 1;
  i32 t = 0;
  for (i32 at = 0; at < size; at++) {
    i32 h = links[2 * at];
    if (h < 0) continue;
    for (i32 p = h; p >= 0; p = next[p]) {
      order[t++] = p;
      if (mb_apply_to(&m, p, alpha, 1)) pending[p] = 0;
    }
  }
  for (i32 i = 0; i < n; i++)
    if (pending[i]) mb_apply_to(&m, i, alpha, 0);
  return t;
}

// --- collision

// Children before parents; per place: the largest radius below it and the
// highest node number it holds. A leaf counts with its first point only.
static void co_prepare(i32 size, const i32* links, const double* radii, double* rt) {
  for (i32 at = size - 1; at >= 0; at--) {
    i32 h = links[2 * at];
    if (h >= 0) {
      rt[2 * at] = radii[h];
      rt[2 * at + 1] = h;
      continue;
    }
    double r = 0, t = -1;
    for (i32 c = at + 1, end = links[2 * at + 1]; c < end; c = links[2 * c + 1]) {
      if (rt[2 * c] > r) r = rt[2 * c];
      if (rt[2 * c + 1] > t) t = rt[2 * c + 1];
    }
    rt[2 * at] = r;
    rt[2 * at + 1] = t;
  }
}

// The walk of one node i from the root, as collideFrom.
static void co_walk(i32 n, i32 size, const i32* links, const double* boxes, const double* radii, const i32* rank,
                    double* st, const double* rt, double strength, i32 i) {
  (void)n;
  const i32 ti = 4 * rank[i];
  const double ri = radii[i];
  const double ri2 = ri * ri;
  const double xi = st[ti] + st[ti + 2];
  const double yi = st[ti + 1] + st[ti + 3];
  i32 at = 0;
  while (at < size) {
    i32 j = links[2 * at];
    if (j >= 0) {
      at++;
      if (j <= i) continue;
      i32 tj = 4 * rank[j];
      double rj = radii[j];
      double r = ri + rj;
      double dx = xi - st[tj] - st[tj + 2];
      double dy = yi - st[tj + 1] - st[tj + 3];
      double l = dx * dx + dy * dy;
      if (l < r * r) {
        if (dx == 0) dx = jiggle(), l += dx * dx;
        if (dy == 0) dy = jiggle(), l += dy * dy;
        l = sqrt_(l);
        l = ((r - l) / l) * strength;
        rj *= rj;
        r = rj / (ri2 + rj);
        dx *= l;
        dy *= l;
        st[ti + 2] += dx * r;
        st[ti + 3] += dy * r;
        r = 1 - r;
        st[tj + 2] -= dx * r;
        st[tj + 3] -= dy * r;
      }
      continue;
    }
    double r = ri + rt[2 * at];
    i32 b = 4 * at;
    if (rt[2 * at + 1] <= i || boxes[b] > xi + r || boxes[b + 2] < xi - r || boxes[b + 1] > yi + r ||
        boxes[b + 3] < yi - r) {
      at = links[2 * at + 1];
    } else
      at++;
  }
}

// One pass over the nodes in node order. `state` holds x, y, vx, vy side by
// side in the tree's order (`rank` gives each node's place there); each
// overlapping pair is pushed apart once, from its lower-numbered node.
EXPORT(co_collide)
void co_collide(i32 n, i32 size, const i32* links, const double* boxes, const double* radii, const i32* rank,
                double* st, double* rt, double strength) {
  co_prepare(size, links, radii, rt);
  for (i32 i = 0; i < n; i++) co_walk(n, size, links, boxes, radii, rank, st, rt, strength, i);
}

// --- collision through the grid (collideGrid.ts)

// The grid cell of a coordinate on a level, or -1 outside the grid.
static i32 column_of(double v, double origin, double scale, i32 columns) {
  double c = __builtin_floor((v - origin) * scale);
  return c >= 0 && c < columns ? (i32)c : -1;
}

typedef struct {
  i32 levels;
  const i32* columns;
  const i32* offsets;
  const double* scales;
  double x0, y0;
  const i32* starts;
  const i32* entries;
  const i32* entry_points;
  const double* entry_leaves;
  const i32* points;
} Grid;

// The walk's pushes for node i, its leaves found through the grid: those
// whose cell's grown square holds the node and that overlap it, pushed in
// the walk's order (their leaf numbers). False, changing nothing, for a
// node outside the grid.
static int co_in_grid(const Grid* g, i32 i, double xi, double yi, const double* radii, const i32* rank, double* st,
                      i32* hits, double strength) {
  i32 column = column_of(xi, g->x0, g->scales[0], g->columns[0]);
  i32 row = column_of(yi, g->y0, g->scales[0], g->columns[0]);
  if (column < 0 || row < 0) return 0;
  const double ri = radii[i];
  const double ri2 = ri * ri;
  i32 found = 0;
  for (i32 level = 0; level < g->levels; level++) {
    i32 cols = g->columns[level];
    i32 c = g->offsets[level] + column_of(yi, g->y0, g->scales[level], cols) * cols +
            column_of(xi, g->x0, g->scales[level], cols);
    for (i32 k = g->starts[c], end = g->starts[c + 1]; k < end; k++) {
      if (g->entry_points[k] <= i) break;
      const double* o = g->entry_leaves + 5 * k;
      double reach = ri + o[4];
      hits[found] = g->entries[k];
      found += !(o[0] > xi + reach) & !(o[2] < xi - reach) & !(o[1] > yi + reach) & !(o[3] < yi - reach);
    }
  }
  i32 count = 0;
  for (i32 h = 0; h < found; h++) {
    i32 e = hits[h];
    i32 j = g->points[e];
    double r = ri + radii[j];
    i32 tj = 4 * rank[j];
    double dx = xi - st[tj] - st[tj + 2];
    double dy = yi - st[tj + 1] - st[tj + 3];
    hits[count] = e;
    count += dx * dx + dy * dy < r * r;
  }
  for (i32 a = 1; a < count; a++) {
    i32 e = hits[a];
    i32 b = a - 1;
    for (; b >= 0 && hits[b] > e; b--) hits[b + 1] = hits[b];
    hits[b + 1] = e;
  }
  const i32 ti = 4 * rank[i];
  double vxi = st[ti + 2], vyi = st[ti + 3];
  for (i32 h = 0; h < count; h++) {
    i32 j = g->points[hits[h]];
    i32 tj = 4 * rank[j];
    double rj = radii[j];
    double r = ri + rj;
    double dx = xi - st[tj] - st[tj + 2];
    double dy = yi - st[tj + 1] - st[tj + 3];
    double l = dx * dx + dy * dy;
    if (dx == 0) dx = jiggle(), l += dx * dx;
    if (dy == 0) dy = jiggle(), l += dy * dy;
    l = sqrt_(l);
    l = ((r - l) / l) * strength;
    rj *= rj;
    r = rj / (ri2 + rj);
    dx *= l;
    dy *= l;
    vxi += dx * r;
    vyi += dy * r;
    r = 1 - r;
    st[tj + 2] -= dx * r;
    st[tj + 3] -= dy * r;
  }
  st[ti + 2] = vxi;
  st[ti + 3] = vyi;
  return 1;
}

// One collision pass as co_collide, with `rt` already prepared: nodes up to
// `reach` find their leaves through the grid, the others walk the tree.
EXPORT(co_collide_grid)
void co_collide_grid(i32 n, i32 size, const i32* links, const double* boxes, const double* radii, const i32* rank,
                     double* st, const double* rt, double strength, double reach, i32 levels, const i32* columns,
                     const i32* offsets, const double* scales, double x0, double y0, const i32* starts,
                     const i32* entries, const i32* entry_points, const double* entry_leaves, const i32* points,
                     i32* hits) {
  Grid g = {levels, columns, offsets, scales, x0, y0, starts, entries, entry_points, entry_leaves, points};
  for (i32 i = 0; i < n; i++) {
    const i32 ti = 4 * rank[i];
    const double xi = st[ti] + st[ti + 2];
    const double yi = st[ti + 1] + st[ti + 3];
    if (radii[i] <= reach && co_in_grid(&g, i, xi, yi, radii, rank, st, hits, strength)) continue;
    co_walk(n, size, links, boxes, radii, rank, st, rt, strength, i);
  }
}
