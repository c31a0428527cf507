#!/usr/bin/python3
"""Writes a synthetic case description for the stand-in simulator: S material
streams and K components with plausible values, for benchmarks and scale
tests. Standard library only; the same arguments give the same file.

    gen_case.py STREAMS COMPONENTS [-o FILE] [--seed N]

Every stream has all six properties and K mass fractions that sum to 1.
"""
import argparse
import json
import random
import sys

BASE_COMPONENTS = ["H2O", "Nitrogen", "CO2", "H2S", "Methane", "Ethane", "Propane", "i-Butane",
                   "n-Butane", "i-Pentane", "n-Pentane", "n-Hexane", "C7+"]
STREAM_KINDS = ["Газ", "Жидкость", "Конденсат", "Рецикл", "Продукт"]


def components(k):
    names = BASE_COMPONENTS[:k]
    names += ["C%d*" % (i + 8) for i in range(k - len(names))]
    return names


def fractions(rng, k):
    if k == 0:
        return []
    weights = [rng.random() ** 3 for _ in range(k)]
    total = sum(weights)
    values = [round(w / total, 6) for w in weights]
    largest = max(range(k), key=lambda i: values[i])
    values[largest] = round(values[largest] + 1.0 - sum(values), 6)
    return values


def stream(rng, index, k):
    gas = rng.random() < 0.6
    mass_flow = round(rng.uniform(50.0, 60000.0), 3)
    molar_mass = rng.uniform(16.5, 30.0) if gas else rng.uniform(45.0, 120.0)
    temperature = round(rng.uniform(-40.0, 180.0), 3)
    pressure = round(rng.uniform(101.325, 9000.0), 3)
    if gas:
        density = pressure * molar_mass / (0.9 * 8.314 * (temperature + 273.15))
    else:
        density = rng.uniform(480.0, 1000.0)
    return {
        "name": "%s-%04d" % (STREAM_KINDS[index % len(STREAM_KINDS)], index + 1),
        "mass_flow": mass_flow,
        "molar_flow": round(mass_flow / molar_mass, 4),
        "actual_volume_flow": round(mass_flow / density, 4),
        "temperature": temperature,
        "pressure": pressure,
        "mass_density": round(density, 4),
        "mass_fractions": fractions(rng, k),
    }


def case(s, k, seed):
    rng = random.Random(seed)
    return {
        "title": "Синтетический кейс (потоков: %d, компонентов: %d)" % (s, k),
        "property_package": "Peng-Robinson",
        "components": components(k),
        "material_streams": [stream(rng, i, k) for i in range(s)],
        "energy_streams": ["Q-%d" % (100 + i) for i in range(max(1, s // 10))],
        "operations": ["OP-%d" % (100 + i) for i in range(max(1, s // 5))],
    }


def main():
    parser = argparse.ArgumentParser(description="Синтетический кейс для имитатора HYSYS")
    parser.add_argument("streams", type=int)
    parser.add_argument("components", type=int)
    parser.add_argument("-o", "--output", help="файл (по умолчанию - стандартный вывод)")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if args.streams < 0 or args.components < 0:
        parser.error("числа потоков и компонентов не могут быть отрицательными")
    data = case(args.streams, args.components, args.seed)
    if args.output:
        with open(args.output, "w", encoding="utf-8") as out:
            json.dump(data, out, ensure_ascii=False)
    else:
        json.dump(data, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
