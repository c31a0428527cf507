#!/usr/bin/python3
"""Writes a synthetic case description for the stand-in simulator: S material
streams and K components with plausible values, for benchmarks and scale
tests. Standard library only; the same arguments give the same file.

    gen_case.py STREAMS COMPONENTS [-o FILE] [--seed N] [--all-members]

Every stream has all six properties and K mass fractions that sum to 1.
With --all-members, also every other member of the table of quantities:
vapour fraction, molecular weight, enthalpies, heat flow, heat capacity,
viscosity, thermal conductivity, standard volumes, molar fractions and
component flows consistent with the mass fractions and the components'
molecular weights; components with their molecular weights and energy
streams with their duties (what the material balance reads).
"""
import argparse
import json
import random
import sys

BASE_COMPONENTS = ["H2O", "Nitrogen", "CO2", "H2S", "Methane", "Ethane", "Propane", "i-Butane",
                   "n-Butane", "i-Pentane", "n-Pentane", "n-Hexane", "C7+"]
STREAM_KINDS = ["Газ", "Жидкость", "Конденсат", "Рецикл", "Продукт"]
BASE_WEIGHTS = [18.015, 28.014, 44.01, 34.081, 16.043, 30.069, 44.096, 58.122, 58.122, 72.149, 72.149, 86.175,
                107.0]


def components(k):
    names = BASE_COMPONENTS[:k]
    names += ["C%d*" % (i + 8) for i in range(k - len(names))]
    return names


def weights(k):
    return BASE_WEIGHTS[:k] + [114.2 + 14.027 * i for i in range(k - len(BASE_WEIGHTS))]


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


def all_members(rng, record, k):
    """The other members of a stream, consistent with its flows and mass fractions."""
    mw = weights(k)
    mass = record["mass_flow"]
    component_mass = [round(f * mass, 4) for f in record["mass_fractions"]]
    component_moles = [round(m / w, 5) for m, w in zip(component_mass, mw)]
    moles = sum(component_moles) or 1.0
    vapour = rng.choice([0.0, 1.0, round(rng.random(), 4)])
    enthalpy = round(rng.uniform(-16000.0, -2000.0), 1)
    record.update({
        "vapour_fraction": vapour,
        "molecular_weight": round(mass / moles, 3),
        "mass_enthalpy": enthalpy,
        "molar_enthalpy": round(enthalpy * mass / moles, 0),
        "heat_flow": round(enthalpy * mass, 0),
        "mass_heat_capacity": round(rng.uniform(1.8, 4.2), 3),
        "viscosity": round(rng.uniform(0.01, 0.8), 4),
        "thermal_conductivity": round(rng.uniform(0.02, 0.6), 4),
        "std_gas_flow": round(moles * 23.645, 2),
        "std_ideal_liquid_volume_flow": round(mass / rng.uniform(350.0, 1000.0), 3),
        "molar_fractions": [round(n / moles, 6) for n in component_moles],
        "component_molar_flows": component_moles,
        "component_mass_flows": component_mass,
    })
    return record


def case(s, k, seed, everything=False):
    rng = random.Random(seed)
    streams = [stream(rng, i, k) for i in range(s)]
    energy = ["Q-%d" % (100 + i) for i in range(max(1, s // 10))]
    names = components(k)
    if everything:
        streams = [all_members(rng, record, k) for record in streams]
        energy = [{"name": name, "heat_flow": round(rng.uniform(-5e7, 5e7), 0)} for name in energy]
        names = [{"name": n, "molecular_weight": w} for n, w in zip(names, weights(k))]
    return {
        "title": "Синтетический кейс (потоков: %d, компонентов: %d)" % (s, k),
        "property_package": "Peng-Robinson",
        "components": names,
        "material_streams": streams,
        "energy_streams": energy,
        "operations": ["OP-%d" % (100 + i) for i in range(max(1, s // 5))],
    }


def main():
    parser = argparse.ArgumentParser(description="Синтетический кейс для имитатора HYSYS")
    parser.add_argument("streams", type=int)
    parser.add_argument("components", type=int)
    parser.add_argument("-o", "--output", help="файл (по умолчанию - стандартный вывод)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--all-members", action="store_true",
                        help="все члены таблицы величин, компоненты с молярными массами, нагрузки")
    args = parser.parse_args()
    if args.streams < 0 or args.components < 0:
        parser.error("числа потоков и компонентов не могут быть отрицательными")
    data = case(args.streams, args.components, args.seed, args.all_members)
    if args.output:
        with open(args.output, "w", encoding="utf-8") as out:
            json.dump(data, out, ensure_ascii=False)
    else:
        json.dump(data, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
